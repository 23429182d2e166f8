/*
 * Chooses the user and password for a database before it is opened. Local files get the local
 * sign-in, while servers reuse the session's stored login or prompt for one and save the answer.
 */
#include "commands/signin.h"

#include <cctype>

#include "env/front.h"
#include "env/langstr.h"
#include "env/params.h"

namespace qelm {

bool GetDBLogin(const std::string& fileName, TSignIn& signIn) {
  if (ExtractDBServer(MakeDBPath(fileName)).empty()) {
    signIn = LocalSignIn();
    return true;
  }
  signIn = TSignIn{ServerLogin, ServerPassword, std::string()};
  // A stored password skips the prompt even when the stored login is empty.
  if (!signIn.Password.empty()) return true;
  bool remember = false;
  if (!AskLogin(std::string(), LangText(3303), signIn.Login, remember, signIn.Password)) return false;
  for (char& c : signIn.Login) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  ServerLogin = signIn.Login;
  // Without remember, the stored password is cleared, so the next server open prompts again.
  ServerPassword = remember ? signIn.Password : std::string();
  return true;
}

bool SignInAndOpen(TDatabase& db, std::string& fileName, const TOpenOptions& options) {
  TSignIn signIn;
  if (!GetDBLogin(fileName, signIn)) return false;
  return db.Open(fileName, signIn, options);
}

}  // namespace qelm
