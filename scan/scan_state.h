// One scan's own variables: its folder and what its check phases carry from item
// to item. Every scan makes a new one, which its workers hold; a worker left
// behind by an ended scan can write only into its own, which nobody reads any more.
#pragma once

#include <cstdint>

#include "core/text.h"

struct ScanState {
    Text resultFolder;  // the scan folder, fixed when the scan starts
    std::int32_t phaseCounter = 0;
    std::int32_t phaseIndex = 0;
    std::int32_t currentFileSize = 0;
    Text currentNote;
    Text currentFolder;
    Text attachedReportText;
    std::int32_t attachedCounter = 0;
    std::int32_t attachedIndex = 0;
    Text existingReportText;
    Text registryKeyText;
    Text registryReportText;
};
