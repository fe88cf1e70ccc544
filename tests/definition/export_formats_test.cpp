// The export formats' table: the file each format number is written as, and the settings
// lines that shape it.
#include "definition/export_formats.h"

#include "host/report_files.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace corvane::definition {
namespace {

TEST(ExportFormats, EachFormatNumberIsWrittenAsItsFileOrNotAtAll) {
  struct Case {
    int number;
    const FileKind* file;
  };
  const Case cases[] = {
      {31, &kPdfFile},  {5, &kCsvFile},  {6, &kTsvFile},  {7, &kCharSeparatedFile}, {36, &kXlsxFile},
      {38, &kXlsxFile}, {24, &kHtmlFile}, {25, &kHtmlFile}, {32, &kHtmlFile},
      // Formats the Export page lists but the runner does not write, and numbers it does not list.
      {1, nullptr},     {14, nullptr},   {37, nullptr},   {0, nullptr},             {4, nullptr},
  };
  for (const Case& c : cases) {
    const std::optional<FileKind> kind = file_kind(c.number);
    ASSERT_EQ(kind.has_value(), c.file != nullptr) << c.number;
    if (!kind) continue;
    EXPECT_EQ(kind->format, c.file->format) << c.number;
    EXPECT_EQ(kind->extension, c.file->extension) << c.number;
  }
}

TEST(ExportFormats, EveryWrittenFormatNamesTheLinesThatShapeIt) {
  const auto has = [](const ExportFormat& format, std::string_view key) {
    return std::find(format.keys.begin(), format.keys.end(), key) != format.keys.end();
  };
  for (const ExportFormat& format : kExportFormats) {
    if (format.file == nullptr) continue;
    EXPECT_FALSE(format.file->content_type.empty()) << format.name;
    EXPECT_EQ(has(format, kLinesPerPageKey), format.file->format == FileFormat::pdf) << format.name;
    EXPECT_EQ(has(format, kFieldDelimiterKey), format.file->format == FileFormat::char_separated) << format.name;
    EXPECT_EQ(has(format, kPageNavigatorKey), format.file->format == FileFormat::html) << format.name;
  }
}

// The archive serves a report the runner wrote with the content type its format gives.
TEST(ExportFormats, TheArchiveServesEachWrittenFileWithItsFormatsContentType) {
  for (const ExportFormat& format : kExportFormats) {
    if (format.file == nullptr) continue;
    const std::filesystem::path file = "CDR15011500_Report_2026-12-01_063000." + std::string(format.file->extension);
    EXPECT_EQ(host::report_content_type(file), format.file->content_type) << format.name;
  }
}

}  // namespace
}  // namespace corvane::definition
