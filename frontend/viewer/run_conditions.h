// What a result says of its run, in the words the viewer and the picture
// show: the conditions from the result's header and, when the run record of
// this very result is beside it, the estimator, the run time, the median
// error and the date from the record. Texts from the files are made
// printable before they are shown.
#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

#include "result_format.h"
#include "run_record.h"

namespace tessalin {

// The one line under a rendered picture: spectrum, SAD, beam, phantom,
// histories (asked for, and run when the record says), estimator, the
// median relative standard error of the total dose over all cells with dose
// (the run record's), date. Without a record the estimator
// and the median error are left out and the date is the result file's
// (resultTime); comment is the header's first line already decoded.
QString RunConditionsLine(const tsl2::ResultHeader& header, const QString& comment,
                          const std::optional<tsl2::RunRecord>& record,
                          const QDateTime& resultTime);

// The viewer summary's line of the record: estimator, the histories run when
// the record says, and run time ("track-length, 999 072 in 3 min 20 s", or
// "track-length, run 3 min 20 s"); empty without a record.
QString RecordSummaryLine(const std::optional<tsl2::RunRecord>& record);

// The record's details for the summary's tool tip: program and version,
// estimator, histories run and asked for, mode, threads and ranks, start,
// run time, host; empty without a record.
QString RecordDetails(const std::optional<tsl2::RunRecord>& record);

// A whole count in groups of three digits: "999 072".
QString WholeCount(double count);

// "2026-12-13 07:05" from the record's ISO 8601 start time; the text as it
// stands (made printable) when it is not one.
QString RecordDate(const std::string& isoTime);

}  // namespace tessalin
