#pragma once

// The export formats a report task can ask for, one row each: the format number the
// settings store (the codes of the report engine the job server drives, so a row is never
// renumbered), the name the Export page lists, the file the job runner writes for it (kind,
// extension and content type), and the settings lines of "[Export Options]" that shape it.

#include <array>
#include <optional>
#include <span>
#include <string_view>

namespace corvane::definition {

// The files the runner writes.
enum class FileFormat { pdf, xlsx, csv, tsv, char_separated, html };

// The settings lines of the formatting, as the Export page stores them.
inline constexpr std::string_view kDateFormatKey = "Use Report Date Format";
inline constexpr std::string_view kNumberFormatKey = "Use Report Number Format";
inline constexpr std::string_view kLinesPerPageKey = "Number Of Lines Per Page";
inline constexpr std::string_view kFieldDelimiterKey = "Char Field Delimiter";
inline constexpr std::string_view kStringDelimiterKey = "Char String Delimiter";
inline constexpr std::string_view kPageNavigatorKey = "Has Page Navigator";
inline constexpr std::string_view kSeparatedPagesKey = "Enable Separated Pages";

// The file of a format: what the runner writes, its extension and its content type.
struct FileKind {
  FileFormat format;
  std::string_view extension;
  std::string_view content_type;
};

inline constexpr FileKind kPdfFile = {FileFormat::pdf, "pdf", "application/pdf"};
inline constexpr FileKind kXlsxFile = {FileFormat::xlsx, "xlsx",
                                       "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"};
inline constexpr FileKind kCsvFile = {FileFormat::csv, "csv", "text/csv"};
inline constexpr FileKind kTsvFile = {FileFormat::tsv, "tsv", "text/tab-separated-values"};
inline constexpr FileKind kCharSeparatedFile = {FileFormat::char_separated, "txt", "text/plain"};
inline constexpr FileKind kHtmlFile = {FileFormat::html, "htm", "text/html"};

inline constexpr std::string_view kPdfKeys[] = {kLinesPerPageKey, kDateFormatKey, kNumberFormatKey};
inline constexpr std::string_view kCharKeys[] = {kFieldDelimiterKey, kStringDelimiterKey, kDateFormatKey,
                                                kNumberFormatKey};
inline constexpr std::string_view kHtmlKeys[] = {kPageNavigatorKey, kSeparatedPagesKey, kDateFormatKey,
                                                kNumberFormatKey};
inline constexpr std::string_view kValueKeys[] = {kDateFormatKey, kNumberFormatKey};

struct ExportFormat {
  int number;
  std::string_view name;
  const FileKind* file = nullptr;  // nullptr: a format the runner does not write
  std::span<const std::string_view> keys = {};
};

// In the order of the Export page's list. The first is the one shown while none is stored.
inline constexpr std::array<ExportFormat, 19> kExportFormats = {{
    {31, "Adobe Acrobat (PDF)", &kPdfFile, kPdfKeys},
    {7, "Char Separated Values", &kCharSeparatedFile, kCharKeys},
    {5, "Comma Separated Values", &kCsvFile, kValueKeys},
    {1, "Crystal Reports (RPT)"},
    {2, "Data Interchange"},
    {36, "Microsoft Excel 97-2000 (XLS)", &kXlsxFile, kValueKeys},
    {38, "Microsoft Excel 97-2000 - Data only (XLS)", &kXlsxFile, kValueKeys},
    {14, "Microsoft Word"},
    {25, "Explorer 3.2 Extend", &kHtmlFile, kHtmlKeys},
    {24, "HTML 3.2 Standard", &kHtmlFile, kHtmlKeys},
    {32, "HTML 4.0", &kHtmlFile, kHtmlKeys},
    {10, "Paginated Text"},
    {3, "Record Style"},
    {34, "Report Definition"},
    {35, "Rich Text"},
    {9, "Tab Separated Text (TTX)"},
    {6, "Tab Separated Values", &kTsvFile, kValueKeys},
    {8, "Text (TXT)"},
    {37, "XML"},
}};

constexpr const ExportFormat* find_export_format(int number) {
  for (const ExportFormat& row : kExportFormats) {
    if (row.number == number) return &row;
  }
  return nullptr;
}

// The file a format number asks for; nothing for a format the runner does not write.
constexpr std::optional<FileKind> file_kind(int number) {
  const ExportFormat* format = find_export_format(number);
  if (format == nullptr || format->file == nullptr) return std::nullopt;
  return *format->file;
}

namespace export_checks {

constexpr bool format_numbers_are_distinct() {
  for (std::size_t i = 0; i < kExportFormats.size(); ++i) {
    if (kExportFormats[i].number <= 0 || kExportFormats[i].name.empty()) return false;
    if ((kExportFormats[i].file == nullptr) != kExportFormats[i].keys.empty()) return false;
    for (std::size_t j = 0; j < i; ++j) {
      if (kExportFormats[j].number == kExportFormats[i].number) return false;
    }
  }
  return true;
}

}  // namespace export_checks

static_assert(export_checks::format_numbers_are_distinct(),
              "each format has its own number and a name, and the formats written have their settings lines");
static_assert(kExportFormats.front().file == &kPdfFile, "the format shown while none is stored is written as a PDF");

}  // namespace corvane::definition
