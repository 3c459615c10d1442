// Three of the four exports: the about box is missing.
#define EXPORT extern "C" __attribute__((visibility("default")))

class QWidget;

EXPORT bool GetPasswordDlg(QWidget *, char *, char *, unsigned short, unsigned short)
{
    return false;
}
EXPORT void DisplaySplash(void *, const char *, const char *, const char *) {}
EXPORT void RemoveSplash() {}
