// The archive explorer: look inside an archive, take it apart into a folder
// of chunk files with a manifest, and put such a folder back together. It
// reads and writes archives only through the engine, so a rebuilt archive
// has exactly the bytes the engine writes for its model.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <string>

namespace packrat {

// Every operation raises an ArchiveError carrying one line for the user.
// The archive is read as a bare image when its name ends in ".drp" (in any
// letter case), as a .crp (compressed or stored) otherwise.

// What an operation the user interrupted ends with; everything it had
// written is gone by then.
inline constexpr const char* kInterruptedText = "Interrupted; nothing was left behind";

// What the folder an extraction fills before it takes the target's name is
// called: the target's name, this, and six letters or digits. A folder of
// such a name is what a killed extraction left.
inline constexpr const char* kStagingMarker = ".extracting-";

// Prints the archive as a tree with a summary line, or with `json` as one
// JSON document shaped like the manifest, with lengths and CRC-32s instead
// of files. Only the descriptors and one block at a time are held.
void ListArchive(const std::string& file, bool json, std::ostream& out);

// The folder `extract` uses when none is given: the name without its extension.
std::string DefaultExtractFolder(const std::string& file);

// Writes the manifest and one file per chunk into `folder`, which must not
// exist or be empty. The files go into a new folder beside it that takes its
// name at the end; a failure or an interrupt takes away whatever it had written.
// Returns the number of chunks.
std::size_t ExtractArchive(const std::string& file, const std::string& folder);

// Reads `folder`'s manifest and the chunk files it names and writes
// `output`: compressed when it ends in ".crp", a bare image when it ends in
// ".drp". Nothing is written when anything is refused. Returns the number of chunks.
std::size_t BuildArchive(const std::string& folder, const std::string& output);

// Compares two archives, each an archive file or an extracted folder, and
// prints one line per difference. Returns 0 when they hold the same, 1 when
// they differ.
int DiffArchives(const std::string& first, const std::string& second, std::ostream& out);

}  // namespace packrat
