// The host's reasons as the user reads them: German for the errors users meet, with the advice
// for a serial device; the host's own text for the rest.
#include "platform/core/host_error.h"

#include <cerrno>
#include <cstring>

#include <gtest/gtest.h>

namespace {

// One errno with the two wordings expected for it. A row whose texts are equal, such as EACCES,
// pins that a device gets no wording of its own there; EBUSY and ENOTTY are rows where the subject
// changes the text.
struct ReasonCase {
  int Errno;
  // Expected both when the subject is left out and when it is HostErrorSubject::File.
  const char* File;
  // Expected for HostErrorSubject::SerialDevice only.
  const char* Device;
};

TEST(HostErrorText, TheErrorsUsersMeetReadInGerman) {
  const ReasonCase cases[] = {
      {ENOENT, "Datei oder Verzeichnis nicht vorhanden", "kein solches Ger\u00e4t vorhanden"},
      {EACCES, "keine Berechtigung", "keine Berechtigung"},
      {EPERM, "Vorgang nicht erlaubt", "Vorgang nicht erlaubt"},
      {EBUSY, "Ger\u00e4t oder Datei ist belegt", "wird schon von einem anderen Programm benutzt"},
      {ENODEV, "kein solches Ger\u00e4t", "kein solches Ger\u00e4t (nicht angeschlossen?)"},
      {ENXIO, "kein solches Ger\u00e4t oder keine solche Adresse", "kein solches Ger\u00e4t (nicht angeschlossen?)"},
      {EIO, "Ein-/Ausgabefehler", "Ein-/Ausgabefehler"},
      {EROFS, "das Dateisystem ist schreibgesch\u00fctzt", "das Dateisystem ist schreibgesch\u00fctzt"},
      {ENOSPC, "kein Platz mehr auf dem Datentr\u00e4ger", "kein Platz mehr auf dem Datentr\u00e4ger"},
      {EDQUOT, "der Speicherplatz des Benutzers ist ersch\u00f6pft (Quota)",
       "der Speicherplatz des Benutzers ist ersch\u00f6pft (Quota)"},
      {EISDIR, "ist ein Verzeichnis", "ist ein Verzeichnis"},
      {ENOTDIR, "ein Teil des Pfads ist kein Verzeichnis", "ein Teil des Pfads ist kein Verzeichnis"},
      {ENOTTY, "kein Terminal", "kein serielles Ger\u00e4t (kein Terminal)"},
      {ELOOP, "zu viele Ebenen symbolischer Verkn\u00fcpfungen", "zu viele Ebenen symbolischer Verkn\u00fcpfungen"},
      {EMLINK, "zu viele Verkn\u00fcpfungen", "zu viele Verkn\u00fcpfungen"},
      {ENAMETOOLONG, "der Name ist zu lang", "der Name ist zu lang"},
  };
  for (const ReasonCase& c : cases) {
    // Names the failing row by the host's own text, since the three checks below look alike for
    // every errno.
    SCOPED_TRACE(std::strerror(c.Errno));
    // Leaving out the subject has to mean a file, so this and the next check share one expected
    // text.
    EXPECT_EQ(HostErrorText(c.Errno), c.File);
    EXPECT_EQ(HostErrorText(c.Errno, HostErrorSubject::File), c.File);
    EXPECT_EQ(HostErrorText(c.Errno, HostErrorSubject::SerialDevice), c.Device);
  }
}

TEST(HostErrorText, TheRestIsTheHostsOwnText) {
  // 4095 lies beyond the errors Linux defines, so a number without a name takes the same path as
  // the real ones.
  for (int e : {EFBIG, EMFILE, EAGAIN, EPIPE, 4095}) {
    SCOPED_TRACE(e);
    const std::string host = std::strerror(e);  // copied: the next call may reuse its buffer
    EXPECT_EQ(HostErrorText(e), host);
    // The serial subject must add no device advice to an error that has no German text.
    EXPECT_EQ(HostErrorText(e, HostErrorSubject::SerialDevice), host);
  }
}

}  // namespace
