#pragma once

// The batch tool's work on one event file as a stream: the tag lines go from
// the parse through the conversion and the encoding straight to the output,
// so that memory stays small whatever the size of the file.

#include "engine/lineconverter.h"
#include "engine/listingsave.h"
#include "engine/tagimport.h"

#include <QIODevice>
#include <QString>

namespace xa {

struct BatchJob
{
    QString eventFile;
    bool convert = true; // false: the tag lines as they were read
    bool braces = false;
    AnsiCodePage codePage = systemAnsiCodePage();
    ImportProgress progress = {}; // the share of the event file read
};

// Writes the listing text file of the job to out, but only once the whole
// event file has loaded: until then the bytes are held (HeldBytes). Throws
// LoadError, then SaveError when the temporary folder could not hold them
// or out is a file device on the event file itself, with nothing written;
// false when out failed to take the bytes.
bool writeBatchListing(const BatchJob &job, QIODevice &out);

// Replaces the file at path by the listing text file as SaveListing does,
// streaming into the temporary file; a file written in place gets the
// listing once it is held whole. Throws LoadError when the event file does
// not load, with the file untouched, and before any SaveError; then
// SaveError as SaveListing does, or as writeBatchListing does for a listing
// that could not be held.
void saveBatchListing(const BatchJob &job, const QString &path);

} // namespace xa
