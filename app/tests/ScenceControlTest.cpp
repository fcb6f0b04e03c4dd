// The scene model without a GL context: colour rules, sampling, scale, colour-mode
// operations and the point loader's failure paths.
#include "LASIO.h"
#include "LasFileWriter.h"
#include "ModalResponder.h"
#include "ScenceControl.h"
#include "TestData.h"

#include <QSignalSpy>

#include <random>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using OmbrioIO::PointCloud;

// A scene holding a point layer built in memory.
OmbrioIO::CLASIO* GiveLayer(ScenceControl& scene, std::vector<PointCloud> points)
{
    // The scene holds its layer through a raw pointer, so a layer from an earlier call is freed
    // before the new one takes its place; on a fresh scene the pointer is null and delete does
    // nothing. Any pointer or reference into the old layer is dangling afterwards.
    delete scene.PointLayer;
    scene.PointLayer = new OmbrioIO::CLASIO();
    // The points go straight into the layer without passing through LoadLasFile, so they are not
    // sorted, and the ramp, the scale and the sample ids keep the values they had. Tests that need
    // those set them by hand.
    scene.PointLayer->points = std::move(points);
    return scene.PointLayer;
}

// Sets height and intensity only. The colour channels keep PointCloud's defaults, which the RGB
// tests rely on to have a layer without colours.
PointCloud Point(double z, uint16_t intensity = 0)
{
    PointCloud p;
    p.z = z;
    p.intensity = intensity;
    return p;
}

// Compares channel by channel with an absolute tolerance and does no scaling, so the caller must
// know the range in use: the colour tables and IntensityColour run from 0 to 255, while
// HeightColour and ClassColour are expected in 0 to 1.
void ExpectRgb(const Rgb& c, float r, float g, float b, const std::string& what)
{
    EXPECT_NEAR(c.red, r, 1e-4) << what;
    EXPECT_NEAR(c.green, g, 1e-4) << what;
    EXPECT_NEAR(c.blue, b, 1e-4) << what;
}

TEST(ScenceControl, ConstructedEmptyWithColourTables)
{
    ScenceControl scene;
    EXPECT_EQ(scene.DisplayMode, 0);
    EXPECT_EQ(scene.ColourMode, 0);
    EXPECT_EQ(scene.ScaleRate, 1.0f);
    EXPECT_EQ(scene.StretchLow, -1.0f);
    EXPECT_EQ(scene.StretchHigh, -1.0f);
    // The Shown values start without a value although ScaleRate is already 1, which leaves room
    // for a first announcement of the initial value; the scale test below depends on that.
    EXPECT_FALSE(scene.ShownColourMode.has_value());
    EXPECT_FALSE(scene.ShownScaleRate.has_value());
    EXPECT_EQ(scene.PointLayer, nullptr);
    ExpectRgb(scene.RampColours[9], 25, 2, 112, "ramp bin 9 keeps green 2");
    // The table is indexed by return number less one, so entry 3 belongs to return 4.
    ExpectRgb(scene.ReturnColours[3], 115, 38, 192, "return 4");
    ExpectRgb(scene.ClassColours[9], 255, 69, 0, "class 12");
    ExpectRgb(scene.ClassColours[10], 128, 128, 128, "other classes");
}

TEST(ScenceControl, HeightColourBinsAndBounds)
{
    ScenceControl scene;
    // The bounds are normally derived from loaded points; here they are given so that the bin
    // edges fall on round numbers.
    scene.RampLow = 100;
    scene.RampHigh = 200; // bins 10 wide
    const struct {
        double z;
        int bin; // -1 above, -2 below
    } cases[] = {{100, 0}, {105, 0}, {110, 0} /* boundary takes the lower bin */, {110.5, 1}, {150, 4},
                 {199.9, 9}, {200, 9}, {200.01, -1}, {99.99, -2}};
    for (const auto& c : cases) {
        const Rgb got = scene.HeightColour(c.z);
        const std::string what = "z " + std::to_string(c.z);
        // Heights outside the ramp have fixed colours of their own instead of being clamped to the
        // end bins: 200.01 is dark blue and 99.99 is red. Both bounds themselves still belong to
        // the ramp, at bins 0 and 9.
        if (c.bin == -1)
            ExpectRgb(got, 0.0981f, 0.0981f, 0.439f, what);
        else if (c.bin == -2)
            ExpectRgb(got, 1, 0, 0, what);
        else
            ExpectRgb(got, scene.RampColours[c.bin].red / 255, scene.RampColours[c.bin].green / 255,
                      scene.RampColours[c.bin].blue / 255, what);
    }
    // A ramp of zero width (one loaded point): its height takes bin 0.
    scene.RampLow = scene.RampHigh = 42;
    // With equal bounds, the place of 42 in the ramp would be 0 / 0, so this case needs an answer
    // that does not come from the division.
    ExpectRgb(scene.HeightColour(42), 1, 0, 0, "zero-width ramp");
}

TEST(ScenceControl, IntensityAndClassColours)
{
    ScenceControl scene;
    // Grey rises linearly between the two bounds and is clamped outside them: 60 gives (60 - 10) /
    // (110 - 10) * 255 = 127.5, and 111 stays at 255.
    scene.StretchLow = 10;
    scene.StretchHigh = 110;
    const struct {
        uint16_t i;
        float grey;
    } intensities[] = {{0, 0}, {9, 0}, {10, 0}, {60, 127.5f}, {110, 255}, {111, 255}, {65535, 255}};
    for (const auto& c : intensities)
        ExpectRgb(scene.IntensityColour(c.i), c.grey, c.grey, c.grey, "intensity " + std::to_string(c.i));
    scene.StretchHigh = scene.StretchLow; // equal stretch: black
    ExpectRgb(scene.IntensityColour(10), 0, 0, 0, "equal stretch");
    // Above an ordinary stretch the answer is white, but a stretch of zero width has no slope and
    // gives black on both sides.
    ExpectRgb(scene.IntensityColour(500), 0, 0, 0, "equal stretch, above");

    // Only the low five bits hold the class in the older LAS point formats, the upper three being
    // flags: 2 | 0x40 is 66, which masks back to 2. Classes 0 and 1 share entry 0, so the entries
    // after that run one behind the code up to 9, and class 12 follows at entry 9.
    const struct {
        uint8_t code;
        int entry; // -1: grey 0.5
    } classes[] = {{0, 0}, {1, 0}, {2, 1}, {5, 4}, {9, 8}, {12, 9}, {10, -1}, {31, -1},
                   {2 | 0x40, 1} /* flag bits ignored */, {12 | 0x80, 9}};
    for (const auto& c : classes) {
        const std::string what = "class " + std::to_string(c.code);
        // The expected grey is exactly 0.5 and not table entry 10, since 128 / 255 is 0.502 and
        // would miss the tolerance.
        if (c.entry < 0)
            ExpectRgb(scene.ClassColour(c.code), 0.5f, 0.5f, 0.5f, what);
        else
            ExpectRgb(scene.ClassColour(c.code), scene.ClassColours[c.entry].red / 255,
                      scene.ClassColours[c.entry].green / 255, scene.ClassColours[c.entry].blue / 255, what);
    }
}

// The expected step is count / 2500000 in whole numbers, plus one, so an exact multiple already
// takes the next step: 5000000 gives 3. The number of ids is count / step rounded up, as in
// 5000000 / 3 = 1666667.
TEST(ScenceControl, SampleIdsUseARegularStride)
{
    ScenceControl scene;
    const struct {
        int count, step;
        size_t ids;
    } cases[] = {{2500000, 2, 1250000}, {2500001, 2, 1250001}, {5000000, 3, 1666667}, {7499999, 3, 2500000}};
    for (const auto& c : cases) {
        scene.MakeSampleIds(c.count);
        EXPECT_EQ(scene.SampleStep, c.step) << c.count;
        ASSERT_EQ(scene.SampleIds.size(), c.ids) << c.count;
        EXPECT_EQ(scene.SampleIds.front(), 0);
        EXPECT_EQ(scene.SampleIds[1], c.step);
        EXPECT_LT(scene.SampleIds.back(), c.count);
        // The cap is reached exactly by 7499999 points at step 3; one more point would move to
        // step 4.
        EXPECT_LE(scene.SampleIds.size(), 2500000u);
    }
}

TEST(ScenceControl, ScaleFitsTheLongerSideAndAnnouncesChangesOnly)
{
    ScenceControl scene;
    EXPECT_FLOAT_EQ(scene.ComputeScale(0, 0, 100, 50), 10.0f);  // wider: 1000 / dx
    EXPECT_FLOAT_EQ(scene.ComputeScale(0, 0, 50, 100), 9.0f);   // taller: 900 / dy
    EXPECT_FLOAT_EQ(scene.ComputeScale(0, 0, 100, 100), 10.0f); // square: 1000 / dx
    EXPECT_FLOAT_EQ(scene.ComputeScale(100, 100, 0, 0), 10.0f); // reversed corners
    EXPECT_FLOAT_EQ(scene.ComputeScale(0, 0, 0, 20), 45.0f);    // a line of zero width

    // Of the three calls below, the repeated 1.0 is dropped, so the spy holds two signals and
    // entry 1 carries 2.5.
    QSignalSpy spy(&scene, &ScenceControl::isScaleRateChanged);
    scene.SetScaleRate(1.0f); // first announcement always fires, even for the initial value
    scene.SetScaleRate(1.0f);
    scene.SetScaleRate(2.5f);
    ASSERT_EQ(spy.count(), 2);
    EXPECT_FLOAT_EQ(spy.at(1).at(0).toFloat(), 2.5f);
}

// Corners that coincide, as for a single point, leave both sides at zero, and dividing by either
// would give infinity.
TEST(ScenceControl, ZeroExtentGivesScaleOneNotInfinityMended)
{
    ScenceControl scene;
    const float s = scene.ComputeScale(5, 5, 5, 5);
    EXPECT_TRUE(std::isfinite(s));
    EXPECT_EQ(s, 1.0f);
}

TEST(ScenceControl, IntensityStretchByRange)
{
    // Maximum 255: the full range. Maximum 256: 5 % and 99.5 % of the sorted values.
    ScenceControl scene;
    std::vector<PointCloud> points;
    // The remainder makes the values run from 0 to 255 exactly, the widest range that still counts
    // as 8-bit.
    for (int i = 0; i < 1000; ++i) points.push_back(Point(0, static_cast<uint16_t>(i % 256)));
    GiveLayer(scene, points);
    QSignalSpy intensity(&scene, &ScenceControl::isChangedIntensity);
    QSignalSpy update(&scene, &ScenceControl::isUpdate);
    scene.SetIntensityColour();
    EXPECT_EQ(scene.ColourMode, 2);
    EXPECT_EQ(scene.IntensityMin, 0);
    EXPECT_EQ(scene.IntensityMax, 255);
    EXPECT_EQ(scene.StretchLow, 0);
    EXPECT_EQ(scene.StretchHigh, 255);
    EXPECT_EQ(intensity.count(), 1);
    EXPECT_EQ(update.count(), 1);

    points.clear();
    // Since 7 and 256 share no factor, the values still cover 0 to 255 but are out of order, so
    // the percentiles can only come out right if the values are sorted first.
    for (int i = 0; i < 1000; ++i) points.push_back(Point(0, static_cast<uint16_t>((i * 7) % 256)));
    // A single point one above 255 is enough to switch the whole layer from the full range to the
    // percentile stretch.
    points[500].intensity = 256;
    GiveLayer(scene, points);
    scene.SetIntensityColour();
    EXPECT_EQ(scene.IntensityMax, 256);
    // Sorted values: index trunc(1000 * 0.05) = 50 and trunc(1000 * 0.995) = 995.
    std::vector<float> sorted;
    for (const auto& p : scene.PointLayer->points) sorted.push_back(p.intensity);
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(scene.StretchLow, sorted[50]);
    EXPECT_EQ(scene.StretchHigh, sorted[995]);
    // The stretch is announced on each of the two calls, because the layer behind it may differ,
    // whereas isUpdate follows a change of mode.
    EXPECT_EQ(intensity.count(), 2);
    EXPECT_EQ(update.count(), 1); // the mode did not change

    // Without a layer the mode is still taken, but there is no stretch to compute and so none to
    // announce.
    ScenceControl empty;
    QSignalSpy none(&empty, &ScenceControl::isChangedIntensity);
    empty.SetIntensityColour();
    EXPECT_EQ(empty.ColourMode, 2);
    EXPECT_EQ(none.count(), 0);
}

TEST(ScenceControl, ColourModeAnnouncements)
{
    ScenceControl scene;
    QSignalSpy update(&scene, &ScenceControl::isUpdate);
    scene.SetHeightColour(); // no layer: mode set, nothing announced
    scene.SetClassColour();
    EXPECT_EQ(scene.ColourMode, 4);
    EXPECT_EQ(update.count(), 0);
    scene.SetReturnColour(); // announced even without a layer
    EXPECT_EQ(update.count(), 1);
    scene.SetRgbColour(); // no layer: nothing at all
    // Mode 3 was left by SetReturnColour, which shows that the RGB call changed nothing.
    EXPECT_EQ(scene.ColourMode, 3);

    GiveLayer(scene, {Point(1)});
    scene.SetClassColour();
    scene.SetClassColour();
    // The first call moves from mode 3 to 4 and is announced; the second finds mode 4 already set
    // and stays silent.
    EXPECT_EQ(update.count(), 2);
    scene.SetHeightColour();
    EXPECT_EQ(update.count(), 3);
}

// Conversion divides by 256 in whole numbers: 32768 becomes 128 and 256 becomes 1. Whether to
// convert is decided for the layer as a whole, so one bright point also takes the dark point's 200
// down to 0.
TEST(ScenceControl, RgbModeConvertsSixteenBitColoursOnce)
{
    ScenceControl scene;
    ombrio_test::ModalResponder responder;
    PointCloud bright, dark, black;
    bright.red = 65535;
    bright.green = 32768;
    bright.blue = 256;
    dark.red = 200; // a dark point of a 16-bit file: all channels below 256
    dark.green = 100;
    dark.blue = 0;
    GiveLayer(scene, {bright, dark, black});
    scene.SetRgbColour();
    // The second call must find the colours already converted; dividing again would turn 255 into
    // 0.
    scene.SetRgbColour();
    const auto& p = scene.PointLayer->points;
    EXPECT_EQ(p[0].red, 255);
    EXPECT_EQ(p[0].green, 128);
    EXPECT_EQ(p[0].blue, 1);
    EXPECT_EQ(p[1].red, 0); // scaled with its layer, not left bright
    EXPECT_EQ(p[1].green, 0);
    EXPECT_EQ(scene.ColourMode, 1);
    EXPECT_TRUE(responder.seen.isEmpty());

    // 8-bit colours stay as they are.
    PointCloud eight;
    eight.red = 40;
    eight.green = 236;
    GiveLayer(scene, {eight, black});
    scene.SetRgbColour();
    EXPECT_EQ(scene.PointLayer->points[0].red, 40);
    EXPECT_EQ(scene.PointLayer->points[0].green, 236);
}

TEST(ScenceControl, RgbModeWithoutColoursWarnsAndKeepsMode)
{
    ScenceControl scene;
    ombrio_test::ModalResponder responder;
    GiveLayer(scene, {Point(1), Point(2)});
    // Starting from mode 4 rather than the initial 0 tells a kept mode from one that was reset.
    scene.SetClassColour();
    scene.SetRgbColour();
    ASSERT_EQ(responder.seen.size(), 1);
    EXPECT_EQ(responder.seen[0].title, "RGB Mode");
    EXPECT_EQ(responder.seen[0].text, "No RGB Color!");
    EXPECT_EQ(scene.ColourMode, 4);
}

TEST(ScenceControl, UnreadableLasFileWarnsAndLeavesTheViewEmpty)
{
    ombrio_test::TempDir dir;
    const std::string garbage = dir.file("garbage.las");
    {
        std::FILE* f = std::fopen(garbage.c_str(), "wb");
        std::fputs("not a LAS file at all", f);
        std::fclose(f);
    }
    // The two paths fail at different points, one on opening and one on reading the content, and
    // must end in the same state.
    for (const std::string& path : {dir.file("missing.las"), garbage}) {
        ScenceControl scene;
        ombrio_test::ModalResponder responder;
        // A successful load sets the display mode to 0, so a value of 3 shows that a failed one
        // leaves it alone.
        scene.DisplayMode = 3;
        GiveLayer(scene, {Point(1)});
        scene.TableRows.push_back({1, 2, 0});
        scene.LoadLasFile(QString::fromStdString(path));
        ASSERT_EQ(responder.seen.size(), 1) << path;
        EXPECT_EQ(responder.seen[0].title, "Add LAS File");
        EXPECT_EQ(responder.seen[0].text, "Open LAS file failed!");
        // The layer planted above is gone as well: a failed load does not fall back to the
        // previous file, and the path still names the file that failed.
        EXPECT_EQ(scene.PointLayer, nullptr);
        EXPECT_TRUE(scene.TableRows.empty());
        EXPECT_EQ(scene.DisplayMode, 3);
        EXPECT_EQ(scene.LasPath, QString::fromStdString(path));
    }
}

// A LAS 1.2 layout of the given point format, centimetre x and y.
ombrio_test::LasLayout LasVersion12(uint8_t format, double scaleZ)
{
    ombrio_test::LasLayout layout = ombrio_test::LasLayout().Version(2).Format(format).Scale(0.01);
    // Set after Scale so that the height step stands whatever that call stored for z.
    layout.scale[2] = scaleZ;
    return layout;
}

TEST(ScenceControl, LoadSortsByHeightAndSetsRampOriginAndScale)
{
    // 1000 points over 200 x 100 m with heights from -20 to 60, negative zero included.
    ombrio_test::TempDir dir;
    // The fixed seed makes the heights the same on every run with a given standard library.
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> cm(0, 8000);
    OmbrioIO::CLASIO writer;
    const ombrio_test::LasLayout layout = LasVersion12(1, 0.01).Offset(500000, 5000000);
    for (int i = 0; i < 1000; ++i) {
        PointCloud p;
        // x runs over 0 to 199 m and y over 0 to 99 m above the offsets, which gives the centre
        // (99.5, 49.5) and the longer side of 199 m checked below.
        p.x = 500000 + (i % 200) * 1.0;
        p.y = 5000000 + (i / 10) * 1.0;
        p.z = i == 7 ? -0.0 : cm(rng) / 100.0 - 20;
        p.returnNumber = 1;
        p.numberOfReturns = 1;
        writer.points.push_back(p);
    }
    const std::string path = dir.file("plot.las");
    ASSERT_TRUE(ombrio_test::WriteLasFile(path, writer.points, layout));

    ScenceControl scene;
    ombrio_test::ModalResponder responder;
    QSignalSpy scale(&scene, &ScenceControl::isScaleRateChanged);
    scene.DisplayMode = 2;
    scene.LoadLasFile(QString::fromStdString(path));
    ASSERT_NE(scene.PointLayer, nullptr) << (responder.seen.isEmpty() ? "" : responder.seen[0].text.toStdString());
    const auto& points = scene.PointLayer->points;
    ASSERT_EQ(points.size(), 1000u);
    std::vector<double> heights;
    for (const auto& p : writer.points) heights.push_back(p.z);
    std::sort(heights.begin(), heights.end());
    // Storing at 1 cm steps moves a height by up to 0.005; the rest of the tolerance is for
    // floating-point error.
    for (size_t i = 0; i < points.size(); ++i) ASSERT_NEAR(points[i].z, heights[i], 0.006) << i;
    // The ramp spans the 5th to the 95th percentile of the sorted heights, indices 50 and 950 of
    // 1000, so a few outliers do not stretch the colours. The z centre is the middle of this ramp
    // and not of the full height range.
    EXPECT_FLOAT_EQ(scene.RampLow, static_cast<float>(points[50].z));
    EXPECT_FLOAT_EQ(scene.RampHigh, static_cast<float>(points[950].z));
    EXPECT_FLOAT_EQ(scene.PointMinZ, static_cast<float>(points.front().z));
    EXPECT_FLOAT_EQ(scene.PointMaxZ, static_cast<float>(points.back().z));
    EXPECT_DOUBLE_EQ(scene.LowestZ, scene.PointMinZ);
    EXPECT_DOUBLE_EQ(scene.HighestZ, scene.PointMaxZ);
    EXPECT_FLOAT_EQ(scene.PointCentreX, 500099.5f);
    EXPECT_FLOAT_EQ(scene.PointCentreY, 5000049.5f);
    EXPECT_FLOAT_EQ(scene.PointCentreZ, (scene.RampLow + scene.RampHigh) * 0.5f);
    EXPECT_FLOAT_EQ(scene.ScaleRate, 1000.0f / 199);
    ASSERT_EQ(scale.count(), 1);
    EXPECT_EQ(scene.DisplayMode, 0);
    // A layer this small is not thinned, which a step of 0 and an empty id list stand for.
    EXPECT_EQ(scene.SampleStep, 0);
    EXPECT_TRUE(scene.SampleIds.empty());
}

TEST(ScenceControl, LoadSortsExactlyAndStablyForNearAndFarHeights)
{
    // Few grid steps take the counting sort; a range of millions of steps the radix sort.
    // Heights repeat, and the intensity records the file order, which equal heights keep.
    struct Case {
        const char* name;
        double scale, range;
    };
    // In grid steps the ranges are 30 / 0.01 = 3000 and 9000 / 0.001 = 9 million, far enough apart
    // to reach both sorts.
    const Case cases[] = {{"30 m at 1 cm", 0.01, 30}, {"9 km at 1 mm", 0.001, 9000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ombrio_test::TempDir dir;
        std::mt19937 rng(5);
        // Only 41 levels for 5000 points, so over a hundred points share a height on average and
        // an unstable sort would show.
        std::uniform_int_distribution<int> level(0, 40);
        OmbrioIO::CLASIO writer;
        const ombrio_test::LasLayout layout = LasVersion12(0, c.scale);
        for (int i = 0; i < 5000; ++i) {
            // Each height is rounded to a whole number of steps so that storing it cannot merge or
            // reorder levels. Taking off 100 brings in negative heights: all of them in the first
            // case, and a range that crosses zero in the second.
            PointCloud p = Point(std::round(level(rng) * c.range / 40 / c.scale) * c.scale - 100, static_cast<uint16_t>(i));
            p.x = i % 70;
            p.y = i / 70;
            p.returnNumber = p.numberOfReturns = 1;
            writer.points.push_back(p);
        }
        const std::string path = dir.file("heights.las");
        ASSERT_TRUE(ombrio_test::WriteLasFile(path, writer.points, layout));
        ScenceControl scene;
        scene.LoadLasFile(QString::fromStdString(path));
        ASSERT_NE(scene.PointLayer, nullptr);
        const auto& points = scene.PointLayer->points;
        ASSERT_EQ(points.size(), 5000u);
        std::vector<PointCloud> expected = writer.points;
        // A stable sort by height leaves one correct order, so comparing intensities, which are
        // unique here, checks the place of each point and not just its height.
        std::stable_sort(expected.begin(), expected.end(), [](const PointCloud& a, const PointCloud& b) { return a.z < b.z; });
        for (size_t i = 0; i < points.size(); ++i) {
            ASSERT_EQ(points[i].intensity, expected[i].intensity) << i;
            ASSERT_NEAR(points[i].z, expected[i].z, c.scale / 2) << i;
        }
    }
}

TEST(ScenceControl, EmptyPathEmptiesEveryLayerButKeepsDisplayMode)
{
    ScenceControl scene;
    GiveLayer(scene, {Point(1)});
    scene.TableRows.push_back({1, 2, 0});
    scene.TreeColours.push_back({1, 2, 3});
    scene.DisplayMode = 0;
    // A null QString counts as an empty path. The layer, table row and tree colour planted above
    // make sure there is something to clear.
    scene.LoadLasFile(QString());
    EXPECT_EQ(scene.PointLayer, nullptr);
    EXPECT_TRUE(scene.TableRows.empty());
    EXPECT_TRUE(scene.TreeColours.empty());
    EXPECT_EQ(scene.DisplayMode, 0);
}

} // namespace
