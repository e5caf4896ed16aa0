// One run's header and record, written once for every test of the files and
// texts that carry them (the result and its sidecar, the viewer's summary,
// the self-check's report); a test changes only the values it is about.
#pragma once

#include "result_format.h"
#include "run_record.h"

namespace tsl2::testing {

// W120kV_body.csv (unpadded), SAD 60 cm, a 40 x 10 cm beam, a 20 x 20 cm
// phantom, 9e8 histories: every header field in its usual form.
inline ResultHeader ExampleResultHeader() {
  ResultHeader header;
  header.ConditionComment = "W120kV_body.csv";
  header.SourceAxisDistance = 60;
  header.BeamWidthRotation = 40;
  header.BeamWidthAxial = 10;
  header.PhantomA = 20;
  header.PhantomB = 20;
  header.HistoryCount = 9e8;
  return header;
}

// A parallel track-length run of TSL2-calc 0.1.0 (9234650) on 4 threads x 2
// ranks, started 2026-12-13T07:05:00+09:00, 200 s of wall time and 790 s of
// processor time on ct-lab-3, median relative error of the total 0.01234.
inline RunRecord ExampleRunRecord() {
  RunRecord record;
  record.ProgramName = "TSL2-calc";
  record.ProgramVersion = "0.1.0";
  record.GitRevision = "9234650";
  record.StartTime = "2026-12-13T07:05:00+09:00";
  record.WallSeconds = 200;
  record.CpuSeconds = 790;
  record.Threads = 4;
  record.Ranks = 2;
  record.Mode = "parallel";
  record.Estimator = "track-length";
  record.Host = "ct-lab-3";
  record.MedianRelativeErrorTotal = 0.01234;
  return record;
}

}  // namespace tsl2::testing
