// GoogleTest, which every test source includes.
#include <gtest/gtest.h>
