// The proposals for the CSV files that today's programs export: each family of headers that the
// reader knows, with the columns that fill the Notepad's fields as VESKA lays them out
// (notepad_layout.h).
//
//   CsvProposalFor   the family of a header: the first row whose markers the header all has
#pragma once

#include <string>
#include <vector>

#include "address/csv.h"

const TCsvProposal* CsvProposalFor(const std::vector<std::string>& header);
