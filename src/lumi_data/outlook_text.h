// The outlook as lumi-data shows it: a block of plain Japanese per machine,
// and one CSV row per machine.
#pragma once
#include <span>
#include <string>

#include "lumi_data/judging.h"
#include "stats/outlook.h"

namespace lumi_data {

/// The odds N as the player reads them: "1/245"; "1/∞" for no bound.
std::string odds_text(double n);
/// An interval of N: "1/230～1/262".
std::string interval_text(double low, double high);
/// What the outlook rests on in words (CP932).
std::string basis_text(const stats::DayOutlook& o);
/// The change in words (CP932): 「上向き: …」「偶然の範囲」.
std::string change_text(const stats::Change& c, const stats::Options& opt);

/// One block per machine (in ranking order) of `p`, whose machines are
/// `machines` in the same order; CP932.
std::string outlook_text(const stats::ParlourOutlook& p, std::span<const Machine> machines,
                         const stats::Options& opt);

/// The CSV rows (UTF-8) with the header
/// date,machine,name,odds,low,high,basis,days,change,classes,group.
std::string outlook_csv(const stats::ParlourOutlook& p, std::span<const Machine> machines);

/// The CSV `basis` of an outlook: class:NAME, recent:HALF-LIFE or recent:all.
std::string basis_name(const stats::DayOutlook& o);

/// The name of a machine for a CSV file: UTF-8, trailing blanks dropped,
/// empty for an unnamed machine.
std::string csv_name(const std::string& stored);

}  // namespace lumi_data
