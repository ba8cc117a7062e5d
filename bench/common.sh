# Helpers shared by the bench/*/run.sh scripts (sourced).
#   calc FORMAT EXPR   prints EXPR (awk arithmetic) in FORMAT
#   verdict EXPR       "met" when EXPR (awk) holds, else "missed"
calc() { awk "BEGIN { printf \"$1\", $2 }"; }
verdict() { if awk "BEGIN { exit !($1) }"; then echo "met"; else echo "missed"; fi; }
