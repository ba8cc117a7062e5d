// address-bench-gen FILE MEGABYTES: writes a dBase address file of about MEGABYTES MiB, laid out
// as VESKA writes dBase (quoted texts, a comma after every field, CR LF), so that converting it
// to the Notepad's form and back must give the same bytes again. The same arguments always give
// the same file.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Code page 437 bytes: umlauts and sharp s as the Notepad keeps them.
const char* const kGiven[] = {"Anna", "J\x81rgen", "Sabine", "Ren\x82", "Hans-Peter", "Ute", "\x99zlem", "Gro\xE1"};
const char* const kFamily[] = {"M\x81ller", "Schulze-Hartmann", "Berg", "K\x94nig", "Wei\xE1", "Bauer", "Lange"};
const char* const kStreet[] = {("Hauptstra\xE1" "e"), "Am Markt", "Lindenweg", "K\x94nigsallee", "Postfach"};
const char* const kTown[] = {"Ulm", "M\x81nchen", "Frankfurt am Main", "K\x94ln", "D\x81sseldorf"};

uint32_t state = 20260u;
uint32_t Next() {
  state = state * 1664525u + 1013904223u;
  return state >> 8;
}

template <size_t N>
std::string Pick(const char* const (&list)[N]) { return list[Next() % N]; }

std::string Field(int k) {
  if (Next() % 5 == 0) return "";  // an empty field now and then
  switch (k) {
    case 0: return Pick(kGiven) + " " + Pick(kFamily);
    case 1: return Next() % 3 == 0 ? "Firma " + Pick(kFamily) + " & Co. KG" : "";
    case 2: return Pick(kStreet) + " " + std::to_string(1 + Next() % 200);
    case 3: return std::to_string(10000 + Next() % 89999) + " " + Pick(kTown);
    case 4: {
      std::string phone = "0";  // appended to: gcc 12 at -O3 warns falsely of "0" + a string
      phone += std::to_string(100 + Next() % 899);
      return phone + " / " + std::to_string(100000 + Next() % 899999);
    }
    case 5: return Next() % 2 ? "Geburtstag " + std::to_string(1 + Next() % 28) + "." + std::to_string(1 + Next() % 12) + "." : "";
    default: return Next() % 4 == 0 ? "Kunde seit " + std::to_string(1970 + Next() % 56) + ", Rabatt, bar" : "";
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s FILE MEGABYTES\n", argv[0]);
    return 2;
  }
  const uint64_t target = uint64_t(std::strtoull(argv[2], nullptr, 10)) << 20;
  FILE* out = std::fopen(argv[1], "wb");
  if (out == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  uint64_t written = 0;
  std::string line;
  while (written < target) {
    line.clear();
    for (int k = 0; k < 7; ++k) {
      std::string f = Field(k).substr(0, 40);
      if (!f.empty()) line += "\"" + f + "\"";
      line += ",";
    }
    line += "\r\n";
    written += std::fwrite(line.data(), 1, line.size(), out);
  }
  return std::fclose(out) == 0 ? 0 : 1;
}
