#pragma once

// The report catalogue: every report class a user can schedule, named by an eight-digit
// object-class identifier "15" + record type (2) + primary grouping (2) + sub-grouping (2).
// The catalogue is constant data held once; the tree writers and the lookups read it.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "frame/writer.h"

namespace corvane::reports {

// How a primary grouping breaks down further: by chargee, by manager, or not at all.
enum class Pattern { leaf, chargee, manager };

// Whether a primary grouping is offered by the trees. Some are known to the lookups only:
// the name lookup knows them all; the profile items number all but the guest groupings.
enum class Offer { tree, lookups_only, name_only };

struct Grouping {
  std::string_view digits;  // digits 5-6 of the identifier
  std::string_view name;
  Pattern pattern;
  Offer offer = Offer::tree;
};

struct RecordTypeRow {
  std::string_view code;     // PBX, DUQ, FAX, MMT, PRN, WEB
  std::string_view digits;   // digits 3-4 of the identifier
  std::string_view table;    // the usage-record table
  std::string_view alias;    // its name in report templates and settings
  std::string_view label;    // its word on the report pages and in their events
  std::string_view picture;
  int area;                  // profile flag area
  int access_item;           // flag item that lets the user schedule the type at all
  int first_group_item;      // flag item of the type's first grouping
  std::span<const Grouping> groupings;  // in identifier order
  // The primary groupings that the report page offers for the type, by their digits.
  std::span<const std::string_view> report_page;

  std::int32_t access_flag() const { return area * 256 + access_item; }
};

// The six record types, in the order of the report pages.
std::span<const RecordTypeRow> report_record_types();
const RecordTypeRow* find_report_record_type(std::string_view code_or_label);
// The start of the names of the report files the job server writes for the type: the code,
// except for calls, whose files are named after call detail records ("CDR").
std::string_view report_file_prefix(const RecordTypeRow& type);
// The record type named by digits 3-4 of an identifier; nullptr when they name none.
const RecordTypeRow* record_type_of_id(std::string_view class_id);
// The identifier of the primary grouping an identifier belongs to: its first six digits and
// "00".
std::string primary_class_id(std::string_view class_id);

// The identifier of a grouping with a sub-grouping code ("00" for the grouping alone).
std::string class_id(const RecordTypeRow& type, const Grouping& grouping, std::string_view sub = "00");

// The primary groupings the report page offers for the type, in identifier order.
std::vector<const Grouping*> report_page_groupings(const RecordTypeRow& type);

// Those of them the profile lets the user choose: the grouping's flag is set, "Ungrouped"
// only without the grouping restriction, "by Location" only without it or with its
// Location bit.
std::vector<const Grouping*> report_page_choices(const RecordTypeRow& type, std::string_view configuration);

// Every identifier the trees offer for a record type, in tree order, with R clear.
std::vector<std::string> offered_identifiers(const RecordTypeRow& type);

// The name of the identifier's primary grouping; empty when it matches none.
std::string fnRptGroupByName(std::string_view class_id);
// The name of the identifier's sub-grouping ("Only" for the grouping alone); empty for a
// leaf grouping, an unknown grouping or a code outside the pattern.
std::string fnRptGroupBySubName(std::string_view class_id);
// The profile flag position of the identifier's primary grouping; 0 when unknown.
std::int16_t fnRptProfileItem(std::string_view class_id);

// Writes the tree of one primary grouping of the type as a nested list, each entry linked
// to the task list of its identifier, plain, or left out by the profile's grouping
// restriction flags. An identifier that is not one of the type's primary groupings gives
// an empty list.
void write_grouping_tree(frame::Writer& w, int depth, const RecordTypeRow& type, std::string_view class_id,
                         std::string_view profile_configuration);

void subRptGroupByDUQ(frame::Writer& w, int depth, std::string_view class_id, std::string_view configuration);
void subRptGroupByFAX(frame::Writer& w, int depth, std::string_view class_id, std::string_view configuration);
void subRptGroupByMMT(frame::Writer& w, int depth, std::string_view class_id, std::string_view configuration);
void subRptGroupByPBX(frame::Writer& w, int depth, std::string_view class_id, std::string_view configuration);
void subRptGroupByPRN(frame::Writer& w, int depth, std::string_view class_id, std::string_view configuration);
void subRptGroupByWEB(frame::Writer& w, int depth, std::string_view class_id, std::string_view configuration);

}  // namespace corvane::reports
