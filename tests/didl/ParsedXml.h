// The element tree of a document a test expects to be well-formed.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "didl/XmlParser.h"

inline XmlElement parsed(const std::string& xml) {
  platform::Error error;
  std::optional<XmlElement> root = XmlParser::parserWithData(xml, &error);
  EXPECT_TRUE(root.has_value()) << error.description << "\n" << xml;
  EXPECT_TRUE(error.domain.empty());
  return root.value_or(XmlElement{});
}
