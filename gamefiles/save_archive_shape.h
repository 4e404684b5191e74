#pragma once
// Which folder of a backup archive holds the saves, decided once from all of
// its names (and whether this program's export wrote it), before any entry
// is read. Names are taken as they are meant: "\" counts as "/" (but in this
// program's export, which writes "/" between folders and keeps a "\" a save's
// name holds), and a leading "./" (as bsdtar writes them) or any "." part is
// no folder.
//
// An archive holding the main save character.2.dat takes the first of:
//  1. this program's export: the top, as it lies;
//  2. the main save at the top: the top, as it lies (every earlier export);
//  3. at the shallowest depth holding a main save, the one folder there named
//     "doc", whatever lies beside or above it (a user or phone folder zipped
//     whole or from inside, notes, settings, caches, backups beside doc);
//     several folders named "doc" there (an installation's played
//     versions): refused;
//  4. files of their own at the top (hidden ones aside), and no game data
//     (a ".depot" folder) anywhere: the top, as it lies (saves zipped from
//     inside, an old copy in a folder of theirs);
//  5. the one folder at that depth holding a main save; several: refused.
// An archive without a main save keeps the rule of earlier releases: a
// phone's "files/doc" folder, a "doc" folder at the top and the entries with
// no folder; else everything, but for a leading "files/doc/" or "doc/".
// A Mac's file details ("__MACOSX/", ".DS_Store", and "._name" beside
// "name") never count as saves.
#include <string>
#include <vector>

// How the saves' folder was chosen, which the import's report tells.
enum class SavesChoice {
  kTop,          // rules 1, 2 and 4: the archive as it lies
  kMainSave,     // rules 3 and 5: the folder of the shallowest main save
  kEarlierRule,  // no main save
};

enum class EntryUse {
  kSave,        // restored at `name` below doc
  kFolder,      // a folder's entry
  kClimbsOut,   // a part of exactly "..": it would land outside doc
  kLeftOut,     // outside the saves' folder, at `place`
  kMacDetails,  // a Mac's file details, at `place` ("__MACOSX/", ".DS_Store" or "._ files")
};

struct ArchiveEntryPlace {
  EntryUse use = EntryUse::kFolder;
  std::string name;   // as meant; for a save, its name below doc
  std::string place;  // where a left-out entry lay, for the report
};

struct ArchiveSaves {
  SavesChoice choice = SavesChoice::kEarlierRule;
  // In the archive, with its "/": "" for the top; a phone's "…files/doc/"
  // by the earlier rule.
  std::string folder;
  // The folders at the shallowest depth that hold a main save when none of
  // them could be chosen: the archive is refused, naming them.
  std::vector<std::string> rivals;
  // One for each name given, in order.
  std::vector<ArchiveEntryPlace> entries;
};

// Decides where each of an archive's entry names lands in doc.
ArchiveSaves DecideArchiveSaves(const std::vector<std::string>& names, bool exported);

// A name with "/" for "\" (unless `exported`), no empty or "." parts and no
// leading "/"; a folder's name keeps its trailing "/".
std::string MeantEntryName(const std::string& name, bool exported = false);
