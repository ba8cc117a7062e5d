/*
 * Matches a CSV file's header against a constant table of header families and hands back the row
 * that fits. CsvProposalFor walks the rows from the top and asks FitsProposal about each, so the
 * order of the rows decides when a header has the markers of several. The last row has no markers
 * and fits whatever header is left, an empty one too. The result points into the table itself,
 * which lives as long as the program and is not the caller's to free.
 */
#include "address/csv_proposals.h"

#include <algorithm>
#include <string_view>

namespace {

// UTF-8 of the German names, spelt once.
#define AE "\xC3\xA4"
// Both macros stand as literals of their own because a hexadecimal escape takes in every hex digit
// that follows it: written in one literal, the "e" after the sharp s would be read as part of the
// escape.
#define SZ "\xC3\x9F"

// The header families of the programs that export contacts, the most particular first; the last
// row, without markers, takes the names spreadsheet users give their columns. A name a header
// lacks drops out of its field (another version of the same program may lack a column).
constexpr TCsvProposal kProposals[] = {
    {"Google Contacts", "First Name,Last Name,Labels",
     {"First Name+Last Name|Organization Name", "Organization Name", "Address 1 - Street|Address 2 - Street",
      "Address 1 - Postal Code+Address 1 - City|Address 2 - Postal Code+Address 2 - City",
      "Phone 1 - Value|Phone 2 - Value|Phone 3 - Value", "E-mail 1 - Value|E-mail 2 - Value", "Notes"}},
    {"Google Contacts (alte Form)", "Given Name,Family Name,Group Membership",
     {"Given Name+Family Name|Name|Organization 1 - Name", "Organization 1 - Name",
      "Address 1 - Street|Address 2 - Street",
      "Address 1 - Postal Code+Address 1 - City|Address 2 - Postal Code+Address 2 - City",
      "Phone 1 - Value|Phone 2 - Value|Phone 3 - Value", "E-mail 1 - Value|E-mail 2 - Value", "Notes"}},
    {"Outlook oder Outlook.com", "First Name,Last Name,Business Street",
     {"First Name+Last Name|Company", "Company", "Business Street|Home Street|Other Street",
      "Business Postal Code+Business City|Home Postal Code+Home City|Other Postal Code+Other City",
      "Business Phone|Mobile Phone|Home Phone|Primary Phone|Company Main Phone|Other Phone",
      "E-mail Address|E-mail 2 Address|E-mail 3 Address", "Notes"}},
    {"Outlook (deutsch)", "Vorname,Nachname,Stra" SZ "e gesch" AE "ftlich",
     {"Vorname+Nachname|Firma", "Firma", "Stra" SZ "e gesch" AE "ftlich|Stra" SZ "e privat|Weitere Stra" SZ "e",
      "Postleitzahl gesch" AE "ftlich+Ort gesch" AE "ftlich|Postleitzahl privat+Ort privat|"
      "Weitere Postleitzahl+Weiterer Ort",
      "Telefon gesch" AE "ftlich|Mobiltelefon|Telefon privat|Haupttelefon|Telefon Firma|Weiteres Telefon",
      "E-Mail-Adresse|E-Mail 2: Adresse|E-Mail 3: Adresse", "Notizen"}},
    {"Thunderbird", "Display Name,Primary Email",
     {"First Name+Last Name|Display Name|Organization", "Organization",
      "Work Address+Work Address 2|Home Address+Home Address 2", "Work ZipCode+Work City|Home ZipCode+Home City",
      "Work Phone|Mobile Number|Home Phone", "Primary Email|Secondary Email", "Notes"}},
    {"Thunderbird (deutsch)", "Anzeigename,Prim" AE "re E-Mail-Adresse",
     {"Vorname+Nachname|Anzeigename|Organisation", "Organisation",
      "Dienstlich: Adresse+Dienstlich: Adresse 2|Privat: Adresse+Privat: Adresse 2",
      "Dienstlich: PLZ+Dienstlich: Ort|Privat: PLZ+Privat: Ort",
      "Tel. dienstlich|Telefon dienstlich|Mobil-Tel.-Nr.|Tel. privat|Telefon privat",
      "Prim" AE "re E-Mail-Adresse|Sekund" AE "re E-Mail-Adresse", "Notizen"}},
    {"Yahoo", "First,Last,Email",
     {"First+Last|Company", "Company", "Work Address|Home Address", "Work ZIP+Work City|Home ZIP+Home City",
      "Work|Mobile|Home|Other", "Email|Alternate Email 1|Alternate Email 2", "Comments"}},
    {"Tabellen (Excel, LibreOffice, Numbers)", "",
     {"Vorname+Nachname+Name|First Name+Last Name|Full Name|Firma|Company|Organization",
      "Firma|Company|Organization|Organisation",
      "Stra" SZ "e+Hausnummer|Strasse+Hausnummer|Anschrift|Adresse|Street|Address",
      "PLZ+Postleitzahl+Ort+Wohnort+Stadt|Zip+Zip Code+Postal Code+City",
      "Telefon|Rufnummer|Telefonnummer|Tel.|Phone|Telephone|Mobil|Handy|Mobiltelefon|Mobile|Mobile Phone",
      "E-Mail|Mail|E-Mail-Adresse|Email|E-mail Address|Email Address", "Notiz|Notizen|Bemerkung|Bemerkungen|Note|Notes"}},
};

#undef AE
#undef SZ

// Cuts the markers at their commas and looks each one up: "First,Last,Email" makes up to three
// lookups. Blanks around a comma are not trimmed, and a marker cannot hold a comma itself.
bool FitsProposal(const std::vector<std::string>& header, const TCsvProposal& proposal) {
  std::string_view rest = proposal.Markers;
  while (!rest.empty()) {
    const size_t end = rest.find(',');
    // For the last marker `end` is npos, and substr(0, npos) takes all that is left.
    if (!CsvHeaderHas(header, std::string(rest.substr(0, end)))) return false;
    // The test for npos lets the loop end: npos + 1 wraps to 0, and substr(0) would give the last
    // marker again and again.
    rest = end == std::string_view::npos ? "" : rest.substr(end + 1);
  }
  return true;
}

}  // namespace

const TCsvProposal* CsvProposalFor(const std::vector<std::string>& header) {
  // A header of just Vorname, Nachname and Ort fails at the third marker of "Outlook (deutsch)"
  // and at the first of "Thunderbird (deutsch)", and so comes down to the spreadsheet row.
  const auto found = std::find_if(std::begin(kProposals), std::end(kProposals),
                                  [&header](const TCsvProposal& p) { return FitsProposal(header, p); });
  return found != std::end(kProposals) ? found : nullptr;
}
