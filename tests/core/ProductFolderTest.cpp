/*
 * Checks that productFolderUnder gives an empty File for an empty or root base and otherwise adds
 * a vendor folder with the product name beneath it, and that the live folder lies under the tests'
 * HOME.
 */
#include "core/ProductFolder.h"

#include <gtest/gtest.h>

TEST(ProductFolder, NoApplicationDataFolderMeansNoFolderAtAll)
{
    using qo::core::productFolderUnder;
    EXPECT_EQ(productFolderUnder(juce::File(), "QoEQ"), juce::File());
    EXPECT_EQ(productFolderUnder(juce::File("/"), "QoEQ"), juce::File());
    EXPECT_EQ(productFolderUnder(juce::File("/home/u/.config"), "QoEQ"), juce::File("/home/u/.config/Qo Audio/QoEQ"));

    // The live folder follows the scratch HOME the tests run in.
    const auto home = juce::File::getSpecialLocation(juce::File::userHomeDirectory);
    EXPECT_TRUE(qo::core::productFolder("QoEQ").isAChildOf(home));
}
