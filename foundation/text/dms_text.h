// Loosely written dates, times of day and angles read from user or file text, and angles
// written as degrees;minutes;seconds.
#pragma once

#include "foundation/time/vexlo_time.h"

#include <cstdint>
#include <string>

// "2024-03-15", "15.03.2024", "15/03/24", "150324", "15032024": a first number above 1000 is
// the year (year, month, day), otherwise day, month, year; a lone run of 6 or 8 digits is
// ddmmyy or ddmmyyyy; years up to 99 get 2000 added. Fields are not range-checked. An empty
// text, or one without any digit, gives the invalid time.
CVEXLOTime parse_date_text(const std::string& text);
// "12:30:15.5", "123015.5", "930", "93015": hour, minute and seconds on day number
// CalendarDateToMjd(0, 0, 0); not range-checked (hour 25 gives 90000 s). An empty text, or
// one without a digit or point, gives the invalid time.
CVEXLOTime parse_time_text(const std::string& text);
double parse_time_of_day_seconds(const std::string& text);
// "dd;mm;ss.s…H" with the seconds rounded to the decimals and carried into minutes and
// degrees; degrees padded to two places with a blank.
std::string format_dms(double degrees, int32_t decimals, bool latitude);
// Degrees, minutes and seconds as the first three numbers that start at a digit; the first
// of "nNeEsSwW+-" in the text decides the sign. An "E" between digits is an exponent.
double parse_dms(const std::string& text);
