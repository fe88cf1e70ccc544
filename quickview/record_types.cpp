/*
 * Holds the six record types as constant tables and lets the pages find one by the word in an
 * event. Each kRecordTypes entry ties that word to its image, its table, its RecordCode and one of
 * the column arrays. record_types hands out the whole table in link order, and find_record_type
 * searches it. Every pointer it gives refers into the static table and stays valid for the
 * program's life.
 */
#include "quickview/record_types.h"

#include "data/text.h"

namespace corvane::quickview {
namespace {

// Each array gives the order in which the list selects and shows columns after [Row ID] and
// [Date/Time Origination]. The names are bracketed into SQL and compared exactly by the results
// page, so they must match the table's column names letter for letter.
inline constexpr std::string_view kCallsColumns[] = {
    "Direction", "Internal", "Answer Status", "Orig/Dest Port Type", "Orig/Dest Port ID",
    "Number Sent (Canonical)", "Caller ID Received (Canonical)", "Connected Duration", "Chargee Indicator Charge",
    "Contact Description", "Contact Company", "Business", "Authorised", "Classified", "Alert Status",
    "Operator Assistance", "Queued", "Ring Time", "On Hold", "Redirect Reason", "Original Party Type",
    "Original Party ID", "Last Party Type", "Last Party ID", "Next Party Type", "Next Party ID", "Scheduled Delete",
    "Deletion Reason", "Processed Status"};

inline constexpr std::string_view kDiskColumns[] = {
    "Computer IP Address", "Computer Name", "Drive Letter", "Device ID", "Usage Amount", "Chargee Indicator Charge",
    "Business", "Authorised", "Classified", "Alert Status", "Device Name", "Container Name", "Logon Name",
    "Display Name", "Scheduled Delete", "Deletion Reason", "Processed Status"};

inline constexpr std::string_view kFaxColumns[] = {
    "Direction", "Answer Status", "Number Sent", "Caller ID Received", "Remote ID", "Connected Duration", "Pages",
    "Pages Sent", "Chargee Indicator Charge", "Business", "Authorised", "Classified", "Alert Status",
    "Contact Description", "Contact Company", "Subject Heading", "Hangup Status Message", "Scheduled Delete",
    "Deletion Reason", "Processed Status"};

inline constexpr std::string_view kMailColumns[] = {
    "Direction", "Internal", "Remote Address", "Subject", "Bytes Sent", "Bytes Received", "Size", "Time Taken",
    "Chargee Indicator Charge", "Top Level Domain Country Name", "Contact Description", "Contact Company",
    "Business", "Authorised", "Classified", "Alert Status", "Scheduled Delete", "Deletion Reason",
    "Processed Status"};

// Print has neither Business nor Contact Description, so the results page neither offers nor
// applies marking or descriptions for print jobs.
inline constexpr std::string_view kPrintColumns[] = {
    "Media Type", "Media Size", "Simplex", "Duplex", "Sheets", "Colour", "Monochrome", "Pages", "Copies",
    "Print Duration", "Size", "Chargee Indicator Charge", "Scheduled Delete", "Deletion Reason", "Processed Status"};

// Object MIME is shown here and is also what the list query tests to leave pictures out of web
// lists.
inline constexpr std::string_view kWebColumns[] = {
    "Destination Name", "Object MIME", "Time Taken", "Bytes Sent", "Bytes Received", "Bandwidth",
    "Chargee Indicator Charge", "Object Source", "Result Code Description", "Top Level Domain Country Name",
    "Contact Description", "Contact Company", "Business", "Authorised", "Classified", "Scheduled Delete",
    "Deletion Reason", "Processed Status"};

inline constexpr RecordTypeDef kRecordTypes[] = {
    {"Calls", "Resources/IMGS/PHONE MODEM COMPUTER.PNG", "Call Detail Record", RecordCode::calls, kCallsColumns},
    {"Disk", "Resources/IMGS/DISK DRIVE.PNG", "Disk Usage Log", RecordCode::disk, kDiskColumns},
    {"FAX", "Resources/IMGS/FAX.PNG", "Fax Detail Record", RecordCode::fax, kFaxColumns},
    {"Mail", "Resources/IMGS/MAIL ENVELOPE.PNG", "Mail Server Log", RecordCode::mail, kMailColumns},
    {"Print", "Resources/IMGS/PRINTER.PNG", "Print Job Detail Record", RecordCode::print, kPrintColumns},
    {"Web", "Resources/IMGS/INTERNET BROWSING.PNG", "Proxy Server Log", RecordCode::web, kWebColumns},
};

}  // namespace

std::span<const RecordTypeDef> record_types() { return kRecordTypes; }

// A linear search with letter case ignored: the first match wins, and an unknown word gives null.
const RecordTypeDef* find_record_type(std::string_view name) {
  for (const RecordTypeDef& type : kRecordTypes)
    if (data::same_text(type.name, name)) return &type;
  return nullptr;
}

}  // namespace corvane::quickview
