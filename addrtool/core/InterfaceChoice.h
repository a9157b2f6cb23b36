// The library's choice of network interface as the utility shows it: the
// value of QM_NIO_INTERFACE, which Qm_Open reads on every press.
#ifndef QM_ADDRTOOL_INTERFACECHOICE_H
#define QM_ADDRTOOL_INTERFACECHOICE_H

#include <string>

// The variable's value as UTF-8 text (on Windows read as the system keeps
// it, in UTF-16, so that an adapter name such as "イーサネット" shows as
// written); empty when it is unset or empty.
std::string InterfaceChoiceText();

#endif
