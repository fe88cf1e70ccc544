/*
 * Checks the date and time pickers: the serial text they keep in hidden fields, the parsing that
 * turns posted serials back into a DateTime, and the markup and change script written for each
 * control id. A date control's serial holds whole days and a time control's a fraction of a day,
 * so a picked moment is rebuilt from both.
 */
#include "frame/date_picker.h"

#include <gtest/gtest.h>

#include "host/context.h"

namespace corvane::frame {
namespace {

using data::DateTime;

TEST(DatePicker, SerialsRoundTripToTheSecond) {
  const DateTime value = DateTime::from_parts(2009, 3, 5, 8, 0, 0);
  // The date serial keeps only the day: the 08:00 is dropped, leaving 39877.
  EXPECT_EQ(serial_text(PickerKind::date, value), "39877");
  // Noon is half a day, so the time serial is 0.5 whatever the date.
  EXPECT_EQ(serial_text(PickerKind::time, DateTime::from_parts(2009, 3, 5, 12, 0, 0)), "0.5");
  for (const DateTime& t : {DateTime::from_parts(2009, 3, 5, 0, 0, 0), DateTime::from_parts(2009, 3, 6, 17, 30, 0),
                            DateTime::from_parts(2024, 2, 29, 23, 59, 59), DateTime::from_parts(1899, 12, 29, 6, 0, 1)}) {
    SCOPED_TRACE(t.iso());
    // Split into its two serials and joined again, each case, including a leap day and a day
    // before 1900, must come back equal to the second.
    const auto back = picked_date_time(serial_text(PickerKind::date, t), serial_text(PickerKind::time, t));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, t);
  }
}

TEST(DatePicker, RefusesWhatIsNotAPickedValue) {
  const char* bad[] = {"", " ", "abc", "39877x", "1e5", "0x10", "nan", "inf", "--1", "3 9"};
  for (const char* text : bad) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(parse_serial(text).has_value());
    EXPECT_FALSE(picked_date_time(text, "0.5").has_value());
    EXPECT_FALSE(picked_date_time("39877", text).has_value());
  }
  // Surrounding blanks are trimmed, and a sign and decimals are accepted.
  EXPECT_EQ(parse_serial(" 39877 "), 39877.0);
  EXPECT_EQ(parse_serial("-1.25"), -1.25);
  // Outside the days a picker offers.
  EXPECT_FALSE(picked_date_time("2958466", "0").has_value());
  EXPECT_FALSE(picked_date_time("-109206", "0").has_value());
  // 2958465 is the last day taken and 2958466 the first refused; 0.99998 of a day still falls
  // within it.
  EXPECT_TRUE(picked_date_time("2958465", "0.99998").has_value());
  // picked_date drops the fraction, so the .75 (18:00) is lost.
  EXPECT_EQ(picked_date("39877.75"), DateTime::from_parts(2009, 3, 5));
  EXPECT_FALSE(picked_date("x").has_value());
}

TEST(DatePicker, WritesTheHiddenFieldAndTheInputWithTheControlId) {
  host::Response response;
  Writer w(response);
  picker(w, 0, {"DTPickerDate0", PickerKind::date}, DateTime::from_parts(2009, 3, 5, 8, 0, 0));
  picker(w, 0, {"DTPickerTime0", PickerKind::time}, DateTime::from_parts(2009, 3, 5, 8, 0, 0));
  const std::string& page = response.body();
  EXPECT_NE(page.find("<INPUT TYPE=\"hidden\" NAME=\"DTPickerDate0Value\" ID=\"DTPickerDate0Value\" VALUE=\"39877\">"),
            std::string::npos);
  EXPECT_NE(page.find("<INPUT TYPE=\"date\" ID=\"DTPickerDate0\" NAME=\"DTPickerDate0\" VALUE=\"2009-03-05\""),
            std::string::npos);
  EXPECT_NE(page.find("ONCHANGE=\"DTPickerDate0_Change()\""), std::string::npos);
  // 8:00 is a third of a day, written to 15 significant digits.
  EXPECT_NE(page.find("NAME=\"DTPickerTime0Value\" ID=\"DTPickerTime0Value\" VALUE=\"0.333333333333333\">"),
            std::string::npos);
  EXPECT_NE(page.find("<INPUT TYPE=\"time\" STEP=\"1\" ID=\"DTPickerTime0\" NAME=\"DTPickerTime0\" VALUE=\"08:00:00\""),
            std::string::npos);

  host::Response script;
  Writer s(script);
  picker_script(s, {{"DTPickerDate1", PickerKind::date}, {"DTPickerTime1", PickerKind::time}});
  EXPECT_NE(script.body().find("function DTPickerDate1_Change() {"), std::string::npos);
  EXPECT_NE(script.body().find("document.getElementById(\"DTPickerTime1Value\").value = "
                               "fnTimeSerial(document.getElementById(\"DTPickerTime1\").value);"),
            std::string::npos);
}

}  // namespace
}  // namespace corvane::frame
