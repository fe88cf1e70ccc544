/*
 * Holds the constant report catalogue for six record types: each type's primary groupings, the
 * groupings its report page offers, and the numbers its profile flags are built from. Static
 * assertions check order, counts and consistency at compile time. Identifiers are built as "15" +
 * type digits + grouping digits + sub-grouping code, and the lookups read an identifier back into
 * its type, grouping, names and profile flag item. write_grouping_tree renders one primary
 * grouping and its chargee or manager breakdowns as nested HTML lists, using the profile's
 * grouping restriction bits. The subRptGroupBy functions each bind it to a fixed position in
 * kRecordTypes.
 */
#include "reports/catalogue.h"

#include <charconv>

#include "data/codes.h"
#include "data/text.h"
#include "frame/global.h"
#include "host/dispatch.h"

namespace corvane::reports {
namespace {

// The primary groupings of each record type in identifier order. Digits that a type skips
// belong to no grouping.
inline constexpr Grouping kPbxGroupings[] = {
    {"01", "Ungrouped", Pattern::leaf},
    {"02", "by Access Code", Pattern::chargee},
    {"03", "by Account", Pattern::manager},
    {"04", "by Answer Status", Pattern::chargee},
    {"05", "by Area Classification", Pattern::chargee},
    {"06", "by Authorised Status", Pattern::chargee},
    {"07", "by Authority PIN", Pattern::manager},
    {"08", "by Billing Network Name", Pattern::chargee},
    {"09", "by Billing Network Type", Pattern::chargee},
    {"10", "by Break In/Out Status", Pattern::chargee},
    {"11", "by Business Status", Pattern::chargee},
    {"12", "by Calling Number", Pattern::chargee},
    {"13", "by Calling Number (Canonical)", Pattern::chargee},
    {"14", "by Category", Pattern::chargee},
    {"15", "by Chargee", Pattern::manager},
    {"16", "by Cost Center Code", Pattern::manager},
    {"17", "by Data Source", Pattern::leaf},
    {"18", "by Date", Pattern::chargee},
    {"19", "by Destination Carrier", Pattern::chargee},
    {"20", "by Destination Country", Pattern::chargee},
    {"21", "by Destination State or Province", Pattern::chargee},
    {"22", "by Destination Region", Pattern::chargee},
    {"23", "by Direction", Pattern::chargee},
    {"24", "by Extension", Pattern::manager},
    {"25", "by Gateway", Pattern::manager},
    {"26", "by Guest ID", Pattern::leaf, Offer::name_only},
    {"27", "by Hour", Pattern::chargee},
    {"28", "by Least Cost Routing Status", Pattern::chargee},
    {"29", "by Line", Pattern::manager},
    {"30", "by Location", Pattern::leaf},
    {"31", "by Monthday", Pattern::chargee},
    {"32", "by Number Dialled", Pattern::chargee},
    {"33", "by Number Dialled (Canonical)", Pattern::chargee},
    {"34", "by Operator Assistance", Pattern::chargee},
    {"35", "by Originating Carrier", Pattern::chargee},
    {"36", "by Originating Country", Pattern::chargee},
    {"37", "by Originating State or Province", Pattern::chargee},
    {"38", "by Originating Region", Pattern::chargee},
    {"39", "by Rate Period", Pattern::chargee},
    {"40", "by Redirect Status", Pattern::chargee},
    {"41", "by Remote Party", Pattern::manager},
    {"42", "by Type of Service", Pattern::chargee},
    {"43", "by User ID", Pattern::manager},
    {"44", "by User Name", Pattern::manager},
    {"45", "by Weekday", Pattern::chargee},
};
// Guest ID (18) is name_only. fnRptGroupByName still names it, but it gets no profile item, no
// tree and no place in offered_identifiers.
inline constexpr Grouping kFaxGroupings[] = {
    {"01", "Ungrouped", Pattern::leaf},
    {"02", "by Account", Pattern::manager},
    {"03", "by Answer Status", Pattern::chargee},
    {"04", "by Authorised Status", Pattern::chargee},
    {"05", "by Authority PIN", Pattern::manager},
    {"06", "by Business Status", Pattern::chargee},
    {"07", "by Calling Number", Pattern::chargee},
    {"08", "by Category", Pattern::chargee},
    {"09", "by Computer IP Address", Pattern::manager},
    {"10", "by Computer Name", Pattern::manager},
    {"11", "by Channel ID", Pattern::manager},
    {"12", "by Chargee", Pattern::manager},
    {"13", "by Cost Center Code", Pattern::manager},
    {"14", "by Data Source", Pattern::leaf},
    {"15", "by Date", Pattern::chargee},
    {"16", "by Device Name", Pattern::chargee},
    {"17", "by Direction", Pattern::chargee},
    {"18", "by Guest ID", Pattern::leaf, Offer::name_only},
    {"19", "by Hangup Status", Pattern::chargee},
    {"20", "by Hour", Pattern::chargee},
    {"21", "by Job Queue", Pattern::chargee},
    {"22", "by Location", Pattern::leaf},
    {"23", "by Monthday", Pattern::chargee},
    {"24", "by Number Dialled", Pattern::chargee},
    {"25", "by Pages Sent", Pattern::chargee},
    {"26", "by Priority Level", Pattern::chargee},
    {"27", "by Resolution", Pattern::chargee},
    {"28", "by Speed", Pattern::chargee},
    {"29", "by User ID", Pattern::manager},
    {"30", "by User Name", Pattern::manager},
    {"31", "by Weekday", Pattern::chargee},
};
inline constexpr Grouping kPrnGroupings[] = {
    {"01", "Ungrouped", Pattern::leaf},
    {"02", "by Account", Pattern::manager},
    {"03", "by Authorised Status", Pattern::chargee},
    {"04", "by Authority PIN", Pattern::manager},
    {"05", "by Business Status", Pattern::chargee},
    {"06", "by Category", Pattern::chargee},
    {"07", "by Chargee", Pattern::manager},
    {"08", "by Computer IP Address", Pattern::manager},
    {"09", "by Computer Name", Pattern::manager},
    {"10", "by Cost Center Code", Pattern::manager},
    {"11", "by Data Source", Pattern::leaf},
    {"12", "by Date", Pattern::chargee},
    {"13", "by Device Name", Pattern::chargee},
    {"14", "by Guest ID", Pattern::leaf, Offer::name_only},
    {"15", "by Hour", Pattern::chargee},
    {"16", "by Job Queue", Pattern::manager},
    {"17", "by Location", Pattern::leaf},
    {"18", "by Media Colour", Pattern::chargee},
    {"19", "by Media Size", Pattern::chargee},
    {"20", "by Media Type", Pattern::chargee},
    {"21", "by Media Weight", Pattern::chargee},
    {"22", "by Monthday", Pattern::chargee},
    {"23", "by Page Count", Pattern::chargee},
    {"24", "by Paper Tray", Pattern::chargee},
    {"25", "by Priority", Pattern::chargee},
    {"26", "by Resolution", Pattern::chargee},
    {"27", "by Sheet Count", Pattern::chargee},
    {"28", "by User ID", Pattern::manager},
    {"29", "by User Name", Pattern::manager},
    {"30", "by Weekday", Pattern::chargee},
};
// User ID and User Name are lookups_only. fnRptProfileItem still counts them when numbering items,
// but the trees and offered_identifiers leave them out.
inline constexpr Grouping kDuqGroupings[] = {
    {"01", "Ungrouped", Pattern::leaf},
    {"02", "by Account", Pattern::manager},
    {"03", "by Authorised Status", Pattern::chargee},
    {"04", "by Authority PIN", Pattern::manager},
    {"05", "by Business Status", Pattern::chargee},
    {"06", "by Category", Pattern::chargee},
    {"07", "by Chargee", Pattern::manager},
    {"08", "by Computer IP Address", Pattern::manager},
    {"09", "by Computer Name", Pattern::manager},
    {"10", "by Container Name", Pattern::manager},
    {"11", "by Cost Center Code", Pattern::manager},
    {"12", "by Data Source", Pattern::leaf},
    {"13", "by Date", Pattern::chargee},
    {"14", "by Device ID", Pattern::manager},
    {"15", "by Device Name", Pattern::manager},
    {"16", "by Display Name", Pattern::manager},
    {"17", "by Hour", Pattern::chargee},
    {"18", "by Location", Pattern::leaf},
    {"19", "by Logon Name", Pattern::manager},
    {"20", "by Monthday", Pattern::chargee},
    {"21", "by User ID", Pattern::leaf, Offer::lookups_only},
    {"22", "by User Name", Pattern::leaf, Offer::lookups_only},
    {"23", "by Weekday", Pattern::chargee},
};
// Every web grouping keeps the default Offer::tree, so all 27 rows appear on the trees and all are
// numbered as profile items.
inline constexpr Grouping kWebGroupings[] = {
    {"01", "Ungrouped", Pattern::leaf},
    {"02", "by Application Protocol", Pattern::chargee},
    {"03", "by Authentication Status", Pattern::chargee},
    {"04", "by Authorised Status", Pattern::chargee},
    {"05", "by Business Status", Pattern::chargee},
    {"06", "by Cache Status", Pattern::chargee},
    {"07", "by Category", Pattern::chargee},
    {"08", "by Chargee", Pattern::manager},
    {"09", "by Client Application", Pattern::chargee},
    {"10", "by Client IP Address", Pattern::manager},
    {"11", "by Client User Name", Pattern::manager},
    {"12", "by Data Source", Pattern::leaf},
    {"13", "by Date", Pattern::chargee},
    {"14", "by Domain Country ID", Pattern::chargee},
    {"15", "by Domain Country Name", Pattern::chargee},
    {"16", "by File Type (MIME)", Pattern::chargee},
    {"17", "by Hour", Pattern::chargee},
    {"18", "by Location", Pattern::leaf},
    {"19", "by Monthday", Pattern::chargee},
    {"20", "by Operation", Pattern::chargee},
    {"21", "by Referring Server Name", Pattern::chargee},
    {"22", "by Requested Domain", Pattern::chargee},
    {"23", "by Requested Page", Pattern::chargee},
    {"24", "by Requested URL", Pattern::chargee},
    {"25", "by Server Name", Pattern::chargee},
    {"26", "by Transport Protocol", Pattern::chargee},
    {"27", "by Weekday", Pattern::chargee},
};
inline constexpr Grouping kMmtGroupings[] = {
    {"01", "Ungrouped", Pattern::leaf},
    {"02", "by Account", Pattern::manager},
    {"03", "by Authorised Status", Pattern::chargee},
    {"04", "by Authority PIN", Pattern::manager},
    {"05", "by Business Status", Pattern::chargee},
    {"06", "by Category", Pattern::chargee},
    {"07", "by Chargee", Pattern::manager},
    {"08", "by Client IP Address", Pattern::chargee},
    {"09", "by Cost Center Code", Pattern::manager},
    {"10", "by Data Source", Pattern::leaf},
    {"11", "by Date", Pattern::chargee},
    {"12", "by Direction", Pattern::chargee},
    {"13", "by Domain Country ID", Pattern::chargee},
    {"14", "by Domain Country Name", Pattern::chargee},
    {"15", "by Hour", Pattern::chargee},
    {"16", "by Local Address", Pattern::manager},
    {"17", "by Location", Pattern::leaf},
    {"18", "by Mail Address", Pattern::chargee},
    {"19", "by Mail Address Domain", Pattern::chargee},
    {"20", "by Monthday", Pattern::chargee},
    {"21", "by Remote Address", Pattern::chargee},
    {"22", "by Server Name", Pattern::chargee},
    {"23", "by User ID", Pattern::leaf, Offer::lookups_only},
    {"24", "by User Name", Pattern::leaf, Offer::lookups_only},
    {"25", "by Weekday", Pattern::chargee},
};

// The primary groupings offered on the report page, a fixed part of each type's catalogue.
inline constexpr std::string_view kPbxReportPage[] = {"01", "03", "05", "07", "11", "12", "13", "15", "16",
                                                      "23", "24", "25", "29", "30", "32", "33", "41", "43"};
// report_page_groupings walks the groupings table, not this list, so its result comes out in
// identifier order whatever order is written here.
inline constexpr std::string_view kDuqReportPage[] = {"01", "07", "08", "09", "10", "14", "15", "18", "19"};
inline constexpr std::string_view kFaxReportPage[] = {"01", "02", "05", "06", "07", "11",
                                                      "12", "13", "17", "22", "24", "29"};
inline constexpr std::string_view kMmtReportPage[] = {"01", "05", "07", "08", "12", "13", "14",
                                                      "16", "17", "18", "19", "21", "22"};
inline constexpr std::string_view kPrnReportPage[] = {"01", "02", "04", "05", "07", "10",
                                                      "17", "19", "20", "21", "26", "28"};
inline constexpr std::string_view kWebReportPage[] = {"01", "03", "06", "08", "09", "10", "11",
                                                      "14", "15", "16", "18", "22", "24", "25"};

// Each digit pair of a report-page list names a grouping that the trees offer.
constexpr bool offered_on_trees(std::span<const std::string_view> page, std::span<const Grouping> groupings) {
  // For each listed pair, scans the whole table for a grouping with those digits that the trees
  // offer. A single miss fails the list, for example DUQ "21", which is lookups_only.
  for (std::string_view digits : page) {
    bool found = false;
    for (const Grouping& g : groupings) found = found || (g.digits == digits && g.offer == Offer::tree);
    if (!found) return false;
  }
  return true;
}
// Adding a report-page pair that names no grouping, or one the trees do not offer, stops the build
// here.
static_assert(offered_on_trees(kPbxReportPage, kPbxGroupings) && offered_on_trees(kDuqReportPage, kDuqGroupings) &&
              offered_on_trees(kFaxReportPage, kFaxGroupings) && offered_on_trees(kMmtReportPage, kMmtGroupings) &&
              offered_on_trees(kPrnReportPage, kPrnGroupings) && offered_on_trees(kWebReportPage, kWebGroupings));

// Row order matters: the tree writers below index this array by position (PBX 0 through WEB 5),
// and report_record_types hands it out in this order. The three numbers are area, access_item and
// first_group_item. PBX's access flag is therefore 4*256+2 = 1026, and its first grouping "01"
// takes item 3.
inline constexpr RecordTypeRow kRecordTypes[] = {
    {"PBX", "01", "Call Detail Record", "Call_Detail_Record", "Calls", "Resources/IMGS/PHONE MODEM COMPUTER.PNG", 4, 2,
     3, kPbxGroupings, kPbxReportPage},
    {"DUQ", "04", "Disk Usage Log", "Disk_Usage_Log", "Disk", "Resources/IMGS/DISK DRIVE.PNG", 5, 1, 2, kDuqGroupings, kDuqReportPage},
    {"FAX", "02", "Fax Detail Record", "Fax_Detail_Record", "FAX", "Resources/IMGS/FAX.PNG", 6, 1, 2, kFaxGroupings, kFaxReportPage},
    {"MMT", "07", "Mail Server Log", "Mail_Server_Log", "Mail", "Resources/IMGS/MAIL ENVELOPE.PNG", 7, 1, 2,
     kMmtGroupings, kMmtReportPage},
    {"PRN", "03", "Print Job Detail Record", "Print_Job_Detail_Record", "Print", "Resources/IMGS/PRINTER.PNG", 8, 1, 2,
     kPrnGroupings, kPrnReportPage},
    {"WEB", "05", "Proxy Server Log", "Proxy_Server_Log", "Web", "Resources/IMGS/INTERNET BROWSING.PNG", 9, 1, 2,
     kWebGroupings, kWebReportPage},
};

// Each size is written as tree-offered rows plus the rest. PBX's 45 is 44 tree rows plus the
// name_only Guest ID, and DUQ's 23 is 21 plus its two lookups_only rows. Adding or removing a
// grouping means changing this count too.
static_assert(std::size(kPbxGroupings) == 44 + 1 && std::size(kFaxGroupings) == 30 + 1 &&
              std::size(kPrnGroupings) == 29 + 1 && std::size(kDuqGroupings) == 21 + 2 &&
              std::size(kWebGroupings) == 27 && std::size(kMmtGroupings) == 23 + 2);

// Compares neighbours with strict less-than, so a duplicated digit pair fails as well as one out
// of order. With fixed two-digit strings, string order is numeric order.
constexpr bool in_identifier_order(std::span<const Grouping> groupings) {
  for (std::size_t i = 1; i < groupings.size(); ++i) {
    if (!(groupings[i - 1].digits < groupings[i].digits)) return false;
  }
  return true;
}
// fnRptProfileItem numbers items by table position, so this order also fixes each grouping's flag
// item. Inserting a row shifts the items of every later grouping.
static_assert(in_identifier_order(kPbxGroupings) && in_identifier_order(kFaxGroupings) &&
              in_identifier_order(kPrnGroupings) && in_identifier_order(kDuqGroupings) &&
              in_identifier_order(kWebGroupings) && in_identifier_order(kMmtGroupings));

// The grouping restriction flags of the profile.
inline constexpr std::int32_t kRestrictionFlags = data::kProfileFlagGroupingRestriction;
// Bits read with fnProfileFlag under kRestrictionFlags. restricted turns the restriction on, and
// the other three are consulted only while it is on, each letting one kind of breakdown through.
enum RestrictionBit : std::int16_t { restricted = 1, by_location = 2, by_unit = 4, by_cost_center = 8 };

// One sub-grouping entry of a tree: its code, its words on the tree, and the bit that must
// be set under the restriction for it to be offered (0: always offered).
struct SubEntry {
  // Two digits appended as the sub-grouping part of the identifier by class_id.
  std::string_view code;
  std::string_view name;
  std::int16_t needs;
};

// The trees: the second level, and the third level under the first entry of the second.
inline constexpr SubEntry kChargeeFirst = {"10", "by Chargee", 0};
// Under the first entry "10", codes 11-14 pair the chargee with a second key. kChargeeAfter's "20"
// sits beside "10" at the second level.
inline constexpr SubEntry kChargeeUnder[] = {{"11", "by Manager", 0},
                                             {"12", "by Location", by_location},
                                             {"13", "by Organisation Unit", by_unit},
                                             {"14", "by Cost Center", by_cost_center}};
inline constexpr SubEntry kChargeeAfter[] = {{"20", "by Location", by_location}};
inline constexpr SubEntry kManagerFirst = {"10", "by Manager", 0};
// Manager trees have no "11". Their second level also carries "30" and "40" after "20", so PBX by
// Account yields sub-codes 10, 12, 13, 14, 20, 30 and 40.
inline constexpr SubEntry kManagerUnder[] = {{"12", "by Location", by_location},
                                             {"13", "by Organisation Unit", by_unit},
                                             {"14", "by Cost Center", by_cost_center}};
inline constexpr SubEntry kManagerAfter[] = {{"20", "by Location", by_location},
                                             {"30", "by Organisation Unit", by_unit},
                                             {"40", "by Cost Center", by_cost_center}};

// The names of the sub-grouping codes.
struct SubName {
  int code;
  std::string_view chargee;
  std::string_view manager;
};
// Looked up by the numeric value of the identifier's last two characters. An empty name means the
// code does not occur in that pattern, so chargee code 30 or manager code 11 gives an empty
// result.
inline constexpr SubName kSubNames[] = {
    {0, "Only", "Only"},
    {10, "by Chargee", "by Manager"},
    {11, "by Chargee, & by Manager", ""},
    {12, "by Chargee, & by Location", "by Manager, & by Location"},
    {13, "by Chargee, & by Organisation Unit", "by Manager, & by Organisation Unit"},
    {14, "by Chargee, & by Cost Center", "by Manager, & by Cost Center"},
    {20, "by Location", "by Location"},
    {30, "", "by Organisation Unit"},
    {40, "", "by Cost Center"},
};
// FAX "by Channel ID" (15021100) words its combined manager names with "and".
inline constexpr std::string_view kChannelIdDigits = "150211";
// Consulted before kSubNames, only for manager groupings whose identifier starts with 150211 (FAX
// "02", grouping "11"). Codes 0, 10, 20, 30 and 40 find nothing here and fall through to
// kSubNames.
inline constexpr SubName kChannelIdSubNames[] = {
    {12, "", "by Manager, and by Location"},
    {13, "", "by Manager, and by Organisation Unit"},
    {14, "", "by Manager, and by Cost Center"},
};

// The primary grouping of any identifier of the grouping, read from its first six digits.
const Grouping* grouping_of_id(const RecordTypeRow& type, std::string_view id) {
  // Example: "15020900" passes the "15" prefix and the FAX digits "02", then "09" picks by
  // Computer IP Address. Only the first six characters are read, so any sub-grouping code after
  // them is ignored.
  if (id.size() < 6 || id.substr(0, 2) != "15" || id.substr(2, 2) != type.digits) return nullptr;
  for (const Grouping& grouping : type.groupings) {
    if (id.substr(4, 2) == grouping.digits) return &grouping;
  }
  return nullptr;
}

// restricted is read once per call from the restriction bit. has then grants bit 0 and any bit of
// an unrestricted profile without asking, and only otherwise asks the profile for that bit.
struct Flags {
  bool restricted;
  bool has(std::int16_t bit, std::string_view configuration) const {
    return bit == 0 || !restricted || frame::fnProfileFlag(kRestrictionFlags, bit, configuration);
  }
};

// Both forms draw the folder picture. A linked entry wraps the name in an anchor to the ReportTask
// URL for the identifier, while an unlinked one shows the name as a plain heading.
void entry(frame::Writer& w, int depth, const std::string& id, std::string_view name, bool linked) {
  if (!linked) {
    w.line(depth, "  <LI><IMG SRC=\"Resources/IMGS/FOLDER DOCUMENT.PNG\" ALIGN=\"MIDDLE\">&nbsp;&nbsp;", name, "</LI>");
    return;
  }
  w.line(depth, "  <LI><IMG SRC=\"Resources/IMGS/FOLDER DOCUMENT.PNG\" ALIGN=\"MIDDLE\">&nbsp;&nbsp;<A HREF = \"",
         host::URLFor("ReportTask", id), "\">", name, "</A></LI>");
}

// Entries whose bit is not granted are skipped with nothing written, so an enclosing UL written by
// the caller may end up empty.
void sub_entries(frame::Writer& w, int depth, const RecordTypeRow& type, const Grouping& grouping,
                 std::span<const SubEntry> entries, Flags flags, std::string_view configuration) {
  for (const SubEntry& sub : entries) {
    if (flags.has(sub.needs, configuration)) entry(w, depth, class_id(type, grouping, sub.code), sub.name, true);
  }
}

}  // namespace

// The span refers to the namespace-scope constant array, so it and pointers into it stay valid for
// the whole program.
std::span<const RecordTypeRow> report_record_types() { return kRecordTypes; }

std::string_view report_file_prefix(const RecordTypeRow& type) { return type.code == "PBX" ? "CDR" : type.code; }

// First match wins. Code and label are both compared ignoring ASCII case, so "pbx" and "calls"
// both find the PBX row, and nullptr comes back when no row matches.
const RecordTypeRow* find_report_record_type(std::string_view code_or_label) {
  for (const RecordTypeRow& type : kRecordTypes) {
    if (data::same_text(type.code, code_or_label) || data::same_text(type.label, code_or_label)) return &type;
  }
  return nullptr;
}

// Reads only the type digits at positions 3-4 and does not check the leading "15". grouping_of_id
// does check that prefix.
const RecordTypeRow* record_type_of_id(std::string_view id) {
  if (id.size() < 4) return nullptr;
  for (const RecordTypeRow& type : kRecordTypes) {
    if (id.substr(2, 2) == type.digits) return &type;
  }
  return nullptr;
}

// substr clamps a short input, so "1501" becomes "150100". An eight-digit input loses its
// sub-grouping code and gets "00".
std::string primary_class_id(std::string_view id) {
  std::string primary(id.substr(0, 6));
  primary += "00";
  return primary;
}

// Plain concatenation: PBX, grouping "03" and sub "12" give "15010312". The result has eight
// digits only when the sub code has two.
std::string class_id(const RecordTypeRow& type, const Grouping& grouping, std::string_view sub) {
  std::string id = "15";
  id += type.digits;
  id += grouping.digits;
  id += sub;
  return id;
}

// The outer loop runs over the groupings table, which is what keeps the result in identifier
// order.
std::vector<const Grouping*> report_page_groupings(const RecordTypeRow& type) {
  std::vector<const Grouping*> offered;
  for (const Grouping& grouping : type.groupings) {
    for (std::string_view digits : type.report_page) {
      if (grouping.digits == digits) offered.push_back(&grouping);
    }
  }
  return offered;
}

std::vector<const Grouping*> report_page_choices(const RecordTypeRow& type, std::string_view configuration) {
  // Restriction state is read once here; the by_location bit is asked only when a by Location
  // grouping reaches the check below.
  const Flags flags{frame::fnProfileFlag(kRestrictionFlags, restricted, configuration)};
  std::vector<const Grouping*> choices;
  for (const Grouping* grouping : report_page_groupings(type)) {
    // The default sub code "00" gives the primary identifier. For PBX by Account that is 15010300,
    // whose item is 4*256 + (3+2) = 1029, and bit 1 at that item must be set.
    if (!frame::fnProfileFlag(fnRptProfileItem(class_id(type, *grouping)), 1, configuration)) continue;
    // Matched by name because the digits differ per type: by Location is "30" for PBX but "22" for
    // FAX.
    if (grouping->name == "Ungrouped" && flags.restricted) continue;
    if (grouping->name == "by Location" && !flags.has(by_location, configuration)) continue;
    choices.push_back(grouping);
  }
  return choices;
}

// Lists ids in tree order: the primary id, the first sub-entry, the under-entries, then the
// after-entries, all regardless of profile bits. PBX by Account yields 15010300, 15010310,
// 15010312, 15010313, 15010314, 15010320, 15010330 and 15010340, while a leaf grouping yields only
// its "00" id.
std::vector<std::string> offered_identifiers(const RecordTypeRow& type) {
  std::vector<std::string> ids;
  for (const Grouping& grouping : type.groupings) {
    if (grouping.offer != Offer::tree) continue;
    ids.push_back(class_id(type, grouping));
    if (grouping.pattern == Pattern::leaf) continue;
    const bool chargee = grouping.pattern == Pattern::chargee;
    ids.push_back(class_id(type, grouping, (chargee ? kChargeeFirst : kManagerFirst).code));
    for (const SubEntry& sub : chargee ? std::span<const SubEntry>(kChargeeUnder) : kManagerUnder)
      ids.push_back(class_id(type, grouping, sub.code));
    for (const SubEntry& sub : chargee ? std::span<const SubEntry>(kChargeeAfter) : kManagerAfter)
      ids.push_back(class_id(type, grouping, sub.code));
  }
  return ids;
}

// Empty when the type digits or grouping digits match nothing. The sub-grouping part is not looked
// at.
std::string fnRptGroupByName(std::string_view id) {
  const RecordTypeRow* type = record_type_of_id(id);
  const Grouping* grouping = type ? grouping_of_id(*type, id) : nullptr;
  return grouping ? std::string(grouping->name) : std::string();
}

// Reads the last two characters, not fixed positions 7-8, as a decimal code. For "15010312" under
// manager grouping by Account, code 12 gives "by Manager, & by Location".
std::string fnRptGroupBySubName(std::string_view id) {
  const RecordTypeRow* type = record_type_of_id(id);
  const Grouping* grouping = type ? grouping_of_id(*type, id) : nullptr;
  if (!grouping || grouping->pattern == Pattern::leaf || id.size() < 8) return {};
  int code = -1;
  const std::string_view last = id.substr(id.size() - 2);
  // end must reach the end of the two characters, so "1x" is rejected even though from_chars reads
  // the 1.
  auto [end, ec] = std::from_chars(last.data(), last.data() + last.size(), code);
  if (ec != std::errc() || end != last.data() + last.size()) return {};
  const bool manager = grouping->pattern == Pattern::manager;
  if (manager && id.starts_with(kChannelIdDigits)) {
    for (const SubName& name : kChannelIdSubNames) {
      if (name.code == code) return std::string(name.manager);
    }
  }
  for (const SubName& name : kSubNames) {
    // Leaf groupings were turned away above, so only the chargee or manager column is read. An
    // empty entry there comes back as an empty result.
    if (name.code == code) return std::string(manager ? name.manager : name.chargee);
  }
  return {};
}

std::int16_t fnRptProfileItem(std::string_view id) {
  const RecordTypeRow* type = record_type_of_id(id);
  const Grouping* grouping = type ? grouping_of_id(*type, id) : nullptr;
  if (!grouping || grouping->offer == Offer::name_only) return 0;
  // The items number the groupings in identifier order, the guest groupings left out.
  int item = type->first_group_item;
  // Counts the item-bearing groupings before this one, lookups_only included. FAX by Hangup Status
  // ("19") counts 01-17 but not the name_only "18", so item = 2+17 = 19 and the result is 6*256+19
  // = 1555.
  for (const Grouping& g : type->groupings) {
    if (&g == grouping) break;
    if (g.offer != Offer::name_only) ++item;
  }
  // The largest value here is WEB's last grouping: 9*256 + (2+26) = 2332.
  return static_cast<std::int16_t>(type->area * 256 + item);
}

void write_grouping_tree(frame::Writer& w, int depth, const RecordTypeRow& type, std::string_view id,
                         std::string_view configuration) {
  const Flags flags{frame::fnProfileFlag(kRestrictionFlags, restricted, configuration)};
  w.line(depth, "<UL>");
  // Only a primary identifier (sub-grouping "00") of a grouping the trees offer has a tree.
  const Grouping* grouping = id.size() == 8 && id.ends_with("00") ? grouping_of_id(type, id) : nullptr;
  if (grouping != nullptr && grouping->offer == Offer::tree) {
    const std::string primary = class_id(type, *grouping);
    // Under the restriction the ungrouped and data-source reports are not offered, and
    // other primary groupings are headings over their breakdowns, except by chargee.
    if (grouping->name == "Ungrouped" || grouping->name == "by Data Source") {
      if (!flags.restricted) entry(w, depth + 1, primary, grouping->name, true);
    } else if (grouping->name == "by Location") {
      if (flags.has(by_location, configuration)) entry(w, depth + 1, primary, grouping->name, true);
    } else {
      entry(w, depth + 1, primary, grouping->name, !flags.restricted || grouping->name == "by Chargee");
    }
    // Nesting: the first entry goes at depth+2, the under-entries in their own UL at depth+3
    // beneath it, and the after-entries back at depth+2. The inner UL is written even when every
    // under-entry is filtered out.
    if (grouping->pattern != Pattern::leaf) {
      const bool chargee = grouping->pattern == Pattern::chargee;
      w.line(depth + 1, "<UL>");
      // The first entry needs bit 0, so it is always written, wrapped as a one-element span to
      // reuse sub_entries.
      sub_entries(w, depth + 2, type, *grouping, std::span(chargee ? &kChargeeFirst : &kManagerFirst, 1), flags,
                  configuration);
      w.line(depth + 2, "<UL>");
      sub_entries(w, depth + 3, type, *grouping,
                  chargee ? std::span<const SubEntry>(kChargeeUnder) : std::span<const SubEntry>(kManagerUnder), flags,
                  configuration);
      w.line(depth + 2, "</UL>");
      sub_entries(w, depth + 2, type, *grouping,
                  chargee ? std::span<const SubEntry>(kChargeeAfter) : std::span<const SubEntry>(kManagerAfter), flags,
                  configuration);
      w.line(depth + 1, "</UL>");
    }
  }
  w.line(depth, "</UL>");
}

// Each generated function fixes a row index that must match that type's position in kRecordTypes.
// DUQ is row 1, not its identifier digits "04".
#define CORVANE_TREE_WRITER(code, row)                                                                   \
  void subRptGroupBy##code(frame::Writer& w, int depth, std::string_view id, std::string_view configuration) { \
    write_grouping_tree(w, depth, kRecordTypes[row], id, configuration);                                  \
  }
CORVANE_TREE_WRITER(PBX, 0)
CORVANE_TREE_WRITER(DUQ, 1)
CORVANE_TREE_WRITER(FAX, 2)
CORVANE_TREE_WRITER(MMT, 3)
CORVANE_TREE_WRITER(PRN, 4)
CORVANE_TREE_WRITER(WEB, 5)
#undef CORVANE_TREE_WRITER

}  // namespace corvane::reports
