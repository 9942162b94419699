#pragma once
// Steps of the update run that are plain list work.

#include "engine/File.h"

#include <vector>

// Moves every entry above largeFileLimit before every entry at or below it; the
// large entries keep their order, the terminating record stays last.
void orderLargeFirst(std::vector<File>& list);

// The largest timestamp in the list (the terminating record counts with 0.0).
double newestTimestamp(const std::vector<File>& list);
