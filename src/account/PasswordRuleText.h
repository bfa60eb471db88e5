#pragma once

#include <QString>

// The texts of the password rules that the sign-up and password change pages
// both show.
namespace passwordrules {

// The symbols the allowed-characters rule lists, in its order (28).
QString listedSymbols();

// The allowed-characters rule in the current language.  Its symbol list is
// one unbreakable word: a line breaks before or after it, never inside, so no
// symbol ends a line where it would read as the sentence's punctuation.
QString allowedCharacters();

} // namespace passwordrules
