#include "platform/core/host_error.h"

#include <cerrno>
#include <cstring>

#include "platform/cp437/cp437.h"

namespace {

// The errors a user meets, in code page 437 as the program's other texts. A serial device's
// text, where one is given, says what to do about a port.
struct HostErrorRow {
  int Errno;
  const char* Text;
  const char* DeviceText;  // nullptr: Text
};

const HostErrorRow kHostErrors[] = {
    {ENOENT, "Datei oder Verzeichnis nicht vorhanden", "kein solches Ger\x84t vorhanden"},
    {EACCES, "keine Berechtigung", nullptr},  // what may help depends on the device (line setup)
    {EPERM, "Vorgang nicht erlaubt", nullptr},
    {EBUSY, "Ger\x84t oder Datei ist belegt", "wird schon von einem anderen Programm benutzt"},
    {ENODEV, "kein solches Ger\x84t", "kein solches Ger\x84t (nicht angeschlossen?)"},
    {ENXIO, "kein solches Ger\x84t oder keine solche Adresse", "kein solches Ger\x84t (nicht angeschlossen?)"},
    {EIO, "Ein-/Ausgabefehler", nullptr},
    {EROFS, "das Dateisystem ist schreibgesch\x81tzt", nullptr},
    {ENOSPC, "kein Platz mehr auf dem Datentr\x84ger", nullptr},
    {EDQUOT, "der Speicherplatz des Benutzers ist ersch\x94pft (Quota)", nullptr},
    {EISDIR, "ist ein Verzeichnis", nullptr},
    {ENOTDIR, "ein Teil des Pfads ist kein Verzeichnis", nullptr},
    {ENOTTY, "kein Terminal", "kein serielles Ger\x84t (kein Terminal)"},
    {ELOOP, "zu viele Ebenen symbolischer Verkn\x81pfungen", nullptr},
    {EMLINK, "zu viele Verkn\x81pfungen", nullptr},
    {ENAMETOOLONG, "der Name ist zu lang", nullptr},
};

}  // namespace

std::string HostErrorText(int hostErrno, HostErrorSubject subject) {
  for (const HostErrorRow& row : kHostErrors) {
    if (row.Errno != hostErrno) continue;
    const bool device = subject == HostErrorSubject::SerialDevice && row.DeviceText != nullptr;
    return Cp437ToUtf8(device ? row.DeviceText : row.Text);
  }
  // This text skips Cp437ToUtf8, which would turn each byte from 0x80 up into another character.
  return std::strerror(hostErrno);
}
