/*
 * Splits the time from `fs().now()` into local calendar fields, all zero when `localtime_r` fails.
 */
#include "platform/clock.h"

#include <ctime>

#include "platform/fs.h"

namespace platform {

LocalDate local_date() {
  time_t ltm = fs().now();
  struct tm tim;
  if (!localtime_r(&ltm, &tim)) return {0, 0, 0};
  // tm_year counts from 1900 and tm_mon from 0: 124 and 0 give 2024, month 1.
  return {tim.tm_year + 1900, tim.tm_mon + 1, tim.tm_mday};
}

LocalTime local_time() {
  time_t ltm = fs().now();
  struct tm tim;
  if (!localtime_r(&ltm, &tim)) return {0, 0, 0, 0, 0, 0};
  return {tim.tm_year + 1900, tim.tm_mon + 1, tim.tm_mday, tim.tm_hour, tim.tm_min, tim.tm_sec};
}

}  // namespace platform
