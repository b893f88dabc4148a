// Keeps the program's option table unchanged across a test, and lets a test
// run the table operations on a table of its own.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>

#include "vqstat/parameters.h"

class ParameterTableTest : public testing::Test {
 protected:
  void SetUp() override { std::copy(Parameter, Parameter + kParameterRecords, saved_); }
  void TearDown() override {
    UseParameterTable(nullptr);
    std::copy(saved_, saved_ + kParameterRecords, Parameter);
  }

 private:
  ParameterRecord saved_[kParameterRecords];
};

// A blank bracket record, as records 0 and 6 of every table.
inline ParameterRecord BlankRecord() { return {" ", ' ', 0, 0, 0, 0, 0, 0, 0, {}, 0}; }
