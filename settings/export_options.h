#pragma once

// What the last two settings pages of a report task offer: the numeric fields of a record
// type that an amount can be added to or spread over, the destinations the job server
// delivers a finished report to, and the file formats it writes. The destination and format
// numbers are the codes of the report engine that the job server drives; they are stored
// as they are, so these tables must never renumber an entry.

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

#include "definition/export_formats.h"

namespace corvane::settings {

// ---------------------------------------------------------------------------------------------
// The fields of an addition or adjustment

// The fields offered by the UsingID list, by their number (their position). The first two
// are the same for every record type, so a stored 0 or 1 keeps its meaning whatever the
// report; the third depends on what the records measure, and disk usage has none.
inline constexpr std::string_view kCost = "Cost";
inline constexpr std::string_view kChargeeCharge = "Chargee Indicator Charge";
inline constexpr std::string_view kCallFields[] = {kCost, kChargeeCharge, "Connected Duration"};
inline constexpr std::string_view kLogFields[] = {kCost, kChargeeCharge, "Time Taken"};
inline constexpr std::string_view kChargeFields[] = {kCost, kChargeeCharge};

struct UsingFields {
  std::string_view record_type;  // digits 3-4 of the object-class identifier
  std::span<const std::string_view> fields;
};

inline constexpr UsingFields kUsingFields[] = {
    {"01", kCallFields}, {"02", kCallFields}, {"03", kCallFields},
    {"04", kChargeFields}, {"05", kLogFields}, {"07", kLogFields},
};

// The fields of a record type; a type the table does not know offers the two that every
// record has.
constexpr std::span<const std::string_view> using_fields(std::string_view record_type) {
  for (const UsingFields& row : kUsingFields) {
    if (row.record_type == record_type) return row.fields;
  }
  return kChargeFields;
}

// ---------------------------------------------------------------------------------------------
// Destinations

// The destination numbers, as stored under "Destination".
enum class Destination : int { disk_file = 1, mail = 2, exchange = 4, odbc = 23 };

enum class FieldKind { text, password };

// A text box of a destination and the settings line it is stored in.
struct DestinationField {
  std::string_view control;
  std::string_view key;
  std::string_view label;
  int size;
  int max_length;
  FieldKind kind = FieldKind::text;
};

inline constexpr DestinationField kMailFields[] = {
    {"txtMailToList", "Mail To List", "To:", 64, 256},
    {"txtMailCcList", "Mail Cc List", "Cc:", 64, 256},
    {"txtMailSubject", "Mail Subject", "Subject:", 64, 64},
};
// A folder path is as long as a file name may be: a limit of a few characters would cut
// off any folder below the top of a mailbox.
inline constexpr DestinationField kExchangeFields[] = {
    {"txtExchangeProfile", "Exchange Profile", "Profile:", 64, 256},
    {"txtExchangePassword", "Exchange Password", "Password:", 32, 256, FieldKind::password},
    {"txtExchangeFolderPath", "Exchange Folder Path", "Folder Path:", 64, 256},
};
inline constexpr DestinationField kOdbcFields[] = {
    {"txtODBCDataSourceName", "ODBC Data Source Name", "Data Source Name:", 64, 256},
    {"txtODBCDataSourceUserID", "ODBC Data Source User ID", "User ID:", 32, 256},
    {"txtODBCDataSourcePassword", "ODBC Data Source Password", "Password:", 32, 256, FieldKind::password},
    {"txtODBCExportTableName", "ODBC Export Table Name", "Table Name:", 64, 256},
};

// The Disk File destination has a choice between the user's folder of the report archive
// and a typed file name, and a check box; its page and its lines are written by hand.
inline constexpr std::string_view kDiskFileFolderRadio = "optDiskFileWEBFolder";
inline constexpr std::string_view kDiskFileNameBox = "txtDiskFileName";
inline constexpr std::string_view kDiskFilePrependBox = "chkDiskFileNamePrependDate";
inline constexpr std::string_view kDiskFileControls[] = {kDiskFileFolderRadio, kDiskFileNameBox, kDiskFilePrependBox};

inline constexpr std::string_view kDestinationRadio = "optExportFormatDestination";

// One destination: the radio that chooses it (its id ends with its position, which is also
// the index its script is called with), the legend of its field set, the description
// stored beside its number, its text boxes, and the rest of the controls that are enabled
// only while it is chosen.
struct ExportDestination {
  Destination destination;
  std::string_view radio_id;
  std::string_view legend;
  std::string_view description;
  std::span<const DestinationField> fields;
  std::span<const std::string_view> other_controls;

  constexpr int number() const { return static_cast<int>(destination); }
};

// In the order of the page.
inline constexpr std::array<ExportDestination, 4> kDestinations = {{
    {Destination::mail, "optExportFormatDestination0", "Mail (MAPI):", "Mail (MAPI)", kMailFields, {}},
    {Destination::disk_file, "optExportFormatDestination1", "Disk File:", "Disk File", {}, kDiskFileControls},
    {Destination::exchange, "optExportFormatDestination2", "Microsoft Exchange Folder:", "Microsoft Exchange Folder",
     kExchangeFields, {}},
    {Destination::odbc, "optExportFormatDestination3", "ODBC:", "ODBC", kOdbcFields, {}},
}};

// The destination with that number; nullptr for a number that is none of them.
constexpr const ExportDestination* find_destination(int number) {
  for (const ExportDestination& row : kDestinations) {
    if (row.number() == number) return &row;
  }
  return nullptr;
}

// The position of a destination on the page.
constexpr std::size_t destination_index(Destination destination) {
  for (std::size_t i = 0; i < kDestinations.size(); ++i) {
    if (kDestinations[i].destination == destination) return i;
  }
  return kDestinations.size();
}

// ---------------------------------------------------------------------------------------------
// Formats

// The formats are the report definition's: one table that the Export page lists and the job
// runner writes by.
using definition::ExportFormat;
using definition::find_export_format;
using definition::kExportFormats;

// The controls of the formatting, disabled while the report goes to an ODBC table, which
// takes the records rather than a formatted file.
inline constexpr std::string_view kFormatControls[] = {
    "comboExportFormatType",  "chkUseReportDateFormat", "chkUseReportNumberFormat",    "txtNumberOfLinesPerPage",
    "txtCharFieldDelimiter", "txtCharStringDelimiter", "chkHTMLHasPageNavigator", "chkHTMLEnableSeparatedPages",
};

// ---------------------------------------------------------------------------------------------
// Checks of the tables

namespace export_checks {

constexpr bool using_fields_agree() {
  for (std::size_t i = 0; i < std::size(kUsingFields); ++i) {
    const UsingFields& row = kUsingFields[i];
    if (row.record_type.size() != 2 || row.fields.size() < 2) return false;
    if (row.fields[0] != kCost || row.fields[1] != kChargeeCharge) return false;
    for (std::size_t j = 0; j < i; ++j) {
      if (kUsingFields[j].record_type == row.record_type) return false;
    }
  }
  return true;
}

constexpr bool destinations_are_well_formed() {
  for (std::size_t i = 0; i < kDestinations.size(); ++i) {
    const ExportDestination& row = kDestinations[i];
    if (row.radio_id.size() != kDestinationRadio.size() + 1 || !row.radio_id.starts_with(kDestinationRadio) ||
        row.radio_id.back() != static_cast<char>('0' + i))
      return false;
    if (row.legend.size() != row.description.size() + 1 || !row.legend.starts_with(row.description) ||
        row.legend.back() != ':')
      return false;
    if (row.fields.empty() == row.other_controls.empty()) return false;
    for (std::size_t j = 0; j < i; ++j) {
      if (kDestinations[j].destination == row.destination) return false;
    }
  }
  return true;
}

}  // namespace export_checks

static_assert(export_checks::using_fields_agree(),
              "every record type is listed once, and its fields begin with Cost and Chargee Indicator Charge");
static_assert(export_checks::destinations_are_well_formed(),
              "each destination has its radio id by position, its legend as its description and a colon, and "
              "either text boxes or other controls");
static_assert(destination_index(Destination::odbc) < kDestinations.size() &&
                  destination_index(Destination::mail) < kDestinations.size() &&
                  destination_index(Destination::disk_file) < kDestinations.size() &&
                  destination_index(Destination::exchange) < kDestinations.size(),
              "every destination number has its row");

}  // namespace corvane::settings
