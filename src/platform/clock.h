// The local date, from the system clock.
#pragma once

namespace platform {

struct LocalDate {
  int year, month, day;  // 1-based month and day
};

/// Today's local date (the file system's clock and localtime, so
/// faketime, or a test's clock, can set it).
LocalDate local_date();

struct LocalTime {
  int year, month, day, hour, minute, second;
};

/// The local date and time of day, from the same clock.
LocalTime local_time();

}  // namespace platform
