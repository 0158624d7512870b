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

/// One machine's forecast for the day after day `i` (`l` as an absolute day
/// count) over `k` positions, from the histories in `h`, to `out`. Returns
/// 1 when the viewer moved to another machine (already in `*num`), -1 when
/// the printer or the all-machines file could not take the report (the sink
/// has said why), otherwise 0.
int16_t forecast_machine(const store::DataFile& data, uint32_t i, Output out, int16_t k, int32_t l,
                         int16_t* num, const Sinks& sinks, History& h);

}  // namespace forecast
