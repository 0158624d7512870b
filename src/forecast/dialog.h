// Menu choice 5: the forecast dialog and the result viewer.
#pragma once
#include <cstdint>

#include "dialog_kit/session.h"
#include "forecast/column_cache.h"
#include "store/program_files.h"

namespace forecast {

/// Where `forecast_machine` puts a machine's report.
enum class Output {
  viewer,   // the result viewer on the console
  printer,  // the printer
  all_file  // appended to the all-machines report file
};

/// What the dialog hands every report: the program's files and "/L".
struct Sinks {
  const store::ProgramFiles& files;
  bool page_feed;  // a printed report ends its page with a form feed
};

/// Asks machine, forecast day and outlook period and shows the forecast.
void dialog(dialog_kit::Session& session, const Sinks& sinks);

/// Machine `*machine`'s forecast for the day after day `last_day`
/// (`forecast_day` as an absolute day count) over `period` positions, from
/// the histories in `h` and the names and today of `data`, to `out`.
/// Returns 1 when the viewer moved to another machine (already in
/// `*machine`), -1 when the printer or the all-machines file could not take
/// the report (the sink has said why), otherwise 0.
int16_t forecast_machine(const store::DataFile& data, uint32_t last_day, Output out, int16_t period,
                         int32_t forecast_day, int16_t* machine, const Sinks& sinks, History& h);

}  // namespace forecast
