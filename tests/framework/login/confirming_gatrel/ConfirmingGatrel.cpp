// A stand-in library whose log-in dialog confirms at once: it fills the login to the full
// length it was given and puts an accented password, as a user typing them would.
#include <cstring>

#define EXPORT extern "C" __attribute__((visibility("default")))

class QWidget;

EXPORT bool GetPasswordDlg(QWidget *, char *login, char *password, unsigned short loginMax,
                           unsigned short passwordMax)
{
    if (loginMax != 20 || passwordMax != 10 || std::strcmp(login, "ana") != 0)
        return false;
    std::memset(login, 'z', loginMax);
    login[loginMax] = '\0';
    std::strcpy(password, "p\xE3o"); // "pão" in code page 1252
    return true;
}
EXPORT void DisplaySplash(void *, const char *, const char *, const char *) {}
EXPORT void RemoveSplash() {}
EXPORT void DisplayAbout(void *, const char *, const char *) {}
