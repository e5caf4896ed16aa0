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
// histories, estimator, the median relative standard error of the total dose
// over all cells with dose (the run record's), date. Without a record the estimator
// and the median error are left out and the date is the result file's
// (resultTime); comment is the header's first line already decoded.
QString RunConditionsLine(const tsl2::ResultHeader& header, const QString& comment,
                          const std::optional<tsl2::RunRecord>& record,
                          const QDateTime& resultTime);

// The viewer summary's line of the record: estimator and run time
// ("track-length, run 3 min 20 s"); empty without a record.
QString RecordSummaryLine(const std::optional<tsl2::RunRecord>& record);

// The record's details for the summary's tool tip: program and version,
// estimator, mode, threads and ranks, start, run time, host; empty without a
// record.
QString RecordDetails(const std::optional<tsl2::RunRecord>& record);

// "2026-12-13 07:05" from the record's ISO 8601 start time; the text as it
// stands (made printable) when it is not one.
QString RecordDate(const std::string& isoTime);

}  // namespace tessalin
