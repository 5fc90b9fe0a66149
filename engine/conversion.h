#pragma once

#include "listing.h"
#include "progress.h"

#include <functional>

namespace xa {

// Answers whether structure braces are on; asked afresh at every group and
// closing group line, so a toggle during a run affects the groups after it.
using BraceState = std::function<bool()>;

// Rewrites the tag lines of listing in place into the indented German
// listing, reporting progress at each event end, and appends " " and
// "*** Ende ***". An empty listing stays untouched.
void ConvertListing(Listing &listing, const BraceState &braces, ProgressOperations &progress);

} // namespace xa
