// The check phases, run one after the other by the check worker.
#pragma once

#include "core/stores.h"
#include "scan/report_writer.h"
#include "scan/scan_state.h"
#include "scan/scan_steps.h"

void ExactMatchPhase(ScanState& state, Stores& stores, ScanSteps& steps);
// The two phases that write reports add to them through the scan's `reports`.
void AttachedPhase(ScanState& state, Stores& stores, ScanSteps& steps, ReportWriter& reports);
void RegistryPhase(ScanState& state, Stores& stores, ScanSteps& steps, ReportWriter& reports);

// The processed counter and the progress bar advance by one.
void CountOneMore(ScanSteps& steps, ScanControl counter);
