#pragma once
// The rules the server enforces when no rules file is given: the same text as the files in
// deploy/ that a Firebase project is configured with (a test keeps them equal).

namespace vh::backend {

extern const char* const kDefaultDatabaseRules;
extern const char* const kDefaultStorageRules;

}  // namespace vh::backend
