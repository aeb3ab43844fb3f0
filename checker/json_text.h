// Strings of kiocheck's JSON documents. Two kinds of bytes reach them: the
// board's own texts, which are code page 437 (ad fields, category names), and
// the host's names and the messages made of them (a log or directory named
// on the command line), which are whatever bytes the sysop's file system
// holds. Every string written is valid UTF-8 and escapes what JSON requires.
#pragma once

#include <string>
#include <string_view>

namespace checker {

// A code page 437 text as a JSON string: each byte as its glyph in UTF-8.
std::string JsonCp437(std::string_view cp437);

// Host bytes as a JSON string: the bytes themselves where they are valid
// UTF-8, each byte that is not as U+FFFD.
std::string JsonHostText(std::string_view bytes);

// A host name as one or two JSON members: "key":<JsonHostText>, and, only
// when the name is not valid UTF-8, "key_hex":"<its exact bytes in hex>", so
// a script can still find the file the report speaks of.
std::string JsonHostNameMembers(std::string_view key, std::string_view bytes);

}  // namespace checker
