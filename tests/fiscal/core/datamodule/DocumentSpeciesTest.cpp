// The species of each document model: one per model, the one the entry screens store for it, and
// every species the screens offer fits the books' three characters.

#include "fiscal/core/datamodule/DocumentSpecies.h"

#include <QSet>
#include <gtest/gtest.h>

namespace sp = fiscal::species;

namespace {

// The stored value the list shows under the caption; empty when it has none.
QString StoredUnder(const PickList &list, const QString &caption)
{
    for (const auto &[shown, stored] : list)
        if (shown.trimmed() == caption)
            return stored.toString();
    return {};
}

} // namespace

TEST(DocumentSpecies, EachModelHasOneSpeciesAndEachSpeciesOneModel)
{
    const std::pair<const char *, const char *> models[] = {
        {"01", "NF"},  {"1A", "NF"},  {"1a", "NF"}, {"02", "D"},  {"2B", "CF"},  {"2C", "PDV"},   {"2D", "ECF"},
        {"2d ", "ECF"}, {"06", "NEE"}, {"07", "NF"}, {"08", "CTR"}, {"09", "CTA"}, {"10", "CA"},   {"13", "BPR"},
        {"55", "NFE"}, {" 55", "NFE"}, {"57", "CTE"}, {"59", "SAT"}, {"65", "CFe"}, {"99", "NF"}, {"", "NF"}};
    for (const auto &[model, species] : models)
        EXPECT_EQ(sp::OfModel(QString::fromLatin1(model)), QString::fromLatin1(species)) << '"' << model << '"';

    // Back from the species: the model it stands for, and no species for two electronic models.
    for (const auto &[species, model] : {std::pair{"CFe", "65"}, {"SAT", "59"}, {"NFE", "55"}, {"CTE", "57"},
                                         {"ECF", "2D"}, {"ECF ", "2D"}, {"NF", "01"}, {"D", "02"}, {"NFS", ""},
                                         {"NFC", ""}, {"CFE", ""}})
        EXPECT_EQ(sp::ModelOf(QString::fromLatin1(species)), QString::fromLatin1(model)) << species;
    for (const char *model : {"01", "02", "2B", "2C", "2D", "06", "08", "09", "10", "13", "55", "57", "59", "65"})
        EXPECT_EQ(sp::ModelOf(sp::OfModel(QString::fromLatin1(model))), QString::fromLatin1(model)) << model;
}

TEST(DocumentSpecies, TheScreensStoreTheModelsSpecies)
{
    for (const PickList *list : {&sp::PurchaseChoices(), &sp::SaleChoices()}) {
        // The consumer's NF-e typed on a screen is the species an imported one gets.
        EXPECT_EQ(StoredUnder(*list, QStringLiteral("NFC-e")), sp::OfModel(QStringLiteral("65")));
        EXPECT_EQ(StoredUnder(*list, QStringLiteral("NFE")), sp::OfModel(QStringLiteral("55")));
        EXPECT_EQ(StoredUnder(*list, QStringLiteral("ECF")), sp::OfModel(QStringLiteral("2D")));
        EXPECT_EQ(StoredUnder(*list, QStringLiteral("NF")), sp::OfModel(QStringLiteral("01")));
        QSet<QString> stored;
        for (const auto &[shown, value] : *list) {
            EXPECT_LE(value.toString().size(), 3) << shown.toStdString();
            EXPECT_EQ(value.toString(), value.toString().trimmed()) << shown.toStdString();
            EXPECT_FALSE(stored.contains(value.toString())) << "offered twice: " << value.toString().toStdString();
            stored.insert(value.toString());
        }
    }
    EXPECT_EQ(StoredUnder(sp::SaleChoices(), QStringLiteral("CF-e SAT")), sp::OfModel(QStringLiteral("59")));
}
