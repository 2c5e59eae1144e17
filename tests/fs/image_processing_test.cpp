/*
 * Pins exact pixel results of the image operations on tiny grey images. Greys builds each input
 * from a list of shades, and Shades turns a result back into numbers to compare. Alpha is outside
 * that comparison, so tests that care about it read the pixel directly.
 */
#include "fs/images/image.h"
#include "fs_test.h"

namespace {

// Alpha equals the shade, so shade 0 is also fully transparent. The count must be a multiple of
// width.
image_t Greys(int width, const std::vector<uint8_t>& shades)
{
    image_t image(width, shades.size() / width);
    for (size_t i = 0; i < shades.size(); i++)
        image.pixels[i] = {shades[i], shades[i], shades[i], shades[i]};
    return image;
}

std::vector<int> Shades(const image_t& image)
{
    std::vector<int> shades;
    // Unequal colour channels give -1, which no expected list contains.
    for (const bgra_t& pixel : image.pixels)
        shades.push_back(pixel.b == pixel.g && pixel.g == pixel.r ? pixel.b : -1);
    return shades;
}

TEST(ImageProcessing, Flips)
{
    const image_t image = Greys(3, {1, 2, 3, 4, 5, 6});
    EXPECT_THAT(Shades(Image_Flipped(image, {.x = true})), ElementsAre(3, 2, 1, 6, 5, 4));
    // The y flip comes before the transpose: rows 456, 123 become 41, 52, 63.
    EXPECT_THAT(Shades(Image_Flipped(image, {.y = true, .diagonal = true})), ElementsAre(4, 1, 5, 2, 6, 3));
}

TEST(ImageProcessing, Resampling)
{
    const image_t image = Greys(2, {0, 100, 200, 41});
    // Samples sit at 0, 0.5, 1 and 1.5, clamped at the edge; halves round down, as 70.5 to 70.
    EXPECT_THAT(Shades(Image_Resample(image, 4, 4, true)),
                ElementsAre(0, 50, 100, 100, 100, 85, 70, 70, 200, 120, 41, 41, 200, 120, 41, 41));
    EXPECT_THAT(Shades(Image_Resample(image, 4, 1, false)), ElementsAre(0, 0, 100, 100));
    EXPECT_THAT(Shades(Image_Resample(Greys(32768, std::vector<uint8_t>(32768, 9)), 1, 1, false)), ElementsAre(9));
}

TEST(ImageProcessing, MipReductionHalvesOnlySidesAboveTheirTarget)
{
    image_t image = Greys(3, {255, 253, 9, 255, 255, 9, 9, 9, 9});
    // 1018 / 4 truncates to 254; the odd last row and column are dropped.
    EXPECT_THAT(Shades(Image_MipReduce(image, 1, 1)), ElementsAre(254));
    EXPECT_THAT(Shades(Image_MipReduce(image, 3, 1)), ElementsAre(255, 254, 9));
    Image_MipReduceInPlace(image, 1, 3);
    EXPECT_THAT(Shades(image), ElementsAre(254, 255, 9));
}

TEST(ImageProcessing, ColourSpreadsByAlphaThenEvenlyAndWrapsAround)
{
    image_t image = Greys(6, {200, 0, 50, 0, 0, 0});
    EXPECT_EQ(Image_FillTransparentPixels(image), 4);
    // Pixel 1 is (200*200 + 50*50) / 250 = 170; pixel 4 then averages its filled neighbours, 50
    // and 200.
    EXPECT_THAT(Shades(image), ElementsAre(200, 170, 50, 50, 125, 200));
    EXPECT_EQ(image.at(1, 0).a, 0);

    image_t empty(3, 3);
    EXPECT_EQ(Image_FillTransparentPixels(empty), 0);
}

TEST(ImageProcessing, NormalsLeanAwayFromHigherGround)
{
    const image_t normals = Image_HeightmapToNormalmap_BGRA(Greys(3, {0, 100, 255}), 2);
    // Red below 128 leans towards the lower left side; alpha keeps the height.
    EXPECT_EQ(normals.at(1, 0), (bgra_t{217, 128, 38, 100}));
    EXPECT_EQ(Image_HeightmapToNormalmap_BGRA(Greys(1, {30}), 0).at(0, 0).g, 128);
}

} // namespace
