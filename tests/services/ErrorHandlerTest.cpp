#include <gtest/gtest.h>

#include "services/ZyntharErrorHandler.h"

namespace {

TEST(ZyntharErrorHandler, FirstCodeWinsUntilReset) {
    CZyntharErrorHandler::destroyInstance();
    CZyntharErrorHandler* h = CZyntharErrorHandler::getInstance();
    EXPECT_EQ(h->getErrorCode(), 0);
    EXPECT_EQ(h->getErrorText(), "");

    h->setErrorCode(0);  // no code: the next one is still taken
    h->setErrorCode(200009);
    h->setErrorCode(200008);
    EXPECT_EQ(h->getErrorCode(), 200009);

    h->setErrorText("first");
    h->setErrorText("second");
    EXPECT_EQ(h->getErrorText(), "second");

    h->reset();
    EXPECT_EQ(h->getErrorCode(), 0);
    EXPECT_EQ(h->getErrorText(), "");
    h->setErrorCode(200008);
    EXPECT_EQ(CZyntharErrorHandler::getInstance()->getErrorCode(), 200008);

    // A handler made after the old one was destroyed starts empty.
    CZyntharErrorHandler::destroyInstance();
    EXPECT_EQ(CZyntharErrorHandler::getInstance()->getErrorCode(), 0);
    CZyntharErrorHandler::destroyInstance();
}

}  // namespace
