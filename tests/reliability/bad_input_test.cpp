// Bad input to the built program: placeholder until the cases land.
#include <gtest/gtest.h>
