#pragma once
// A sink that stops the run once `at` points are calculated (0: never).
#include "sweep/Sweep.h"

struct TStopAt final : TSweepSink {
  explicit TStopAt(int32_t at) : At(at) {}
  int32_t At;
  void Started(const std::string&, int32_t) override {}
  TSweepAnswer Point(int32_t done, int32_t) override {
    return At > 0 && done >= At ? TSweepAnswer::saStop : TSweepAnswer::saGoOn;
  }
  void Ended(const TSweepResult&) override {}
};
