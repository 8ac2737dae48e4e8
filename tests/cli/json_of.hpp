#pragma once
// The command line's JSON output, read back with Qt Core's parser (an independent reader).
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <string>

inline QJsonObject JsonOf(const std::string& text) {
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(text), &error);
  EXPECT_EQ(error.error, QJsonParseError::NoError) << text;
  return doc.object();
}
