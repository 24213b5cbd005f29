/*
 * Stores the script's string variables; Var returns null for negative or too-large numbers.
 */
#include "../rt.h"

char gVars[VAR_COUNT][TEXT_SIZE];

char *Var(int32_t n) { return (uint32_t)n < VAR_COUNT ? gVars[n] : 0; }
