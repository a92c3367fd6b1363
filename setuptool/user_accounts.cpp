// The account frame of the system page.
#include "setuptool/main_form.h"

namespace falbrek {

// Not built yet: the account list and the current account's controls.
void MainForm::ShowUserAccountList() {}
void MainForm::ShowCurrentUserAccount() {}

} // namespace falbrek
