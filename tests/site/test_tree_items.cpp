#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTreeWidget>
#include <QTreeWidgetItem>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "shell/cameo_panel.h"
#include "site/tree_host.h"
#include "site/tree_rows.h"
#include "site/vx_item_common.h"
#include "site/vx_item_dvr.h"
#include "site/vx_items.h"

namespace {

// Stands in for the application around the tree. Requests to open the connect dialog or redraw are
// recorded instead of carried out, so a test can count them and see which recorders were passed.
struct FakeHost : DetachedTreeItemHost {
    CCameoPanel wall;
    // Differs from its key LASTEST_VIEW, so a test can tell whether an item is matched by the
    // translated text or by the key.
    std::string latestView = "Latest View";
    std::vector<std::vector<VXItemDVR*>> dialogs;
    int redrawAll = 0;

    CCameoPanel* CameoPanel() override { return &wall; }
    std::string LanguageText(const char* key) override {
        return std::string(key) == "LASTEST_VIEW" ? latestView : key;
    }
    void RunConnectDialog(const std::vector<VXItemDVR*>& recorders) override { dialogs.push_back(recorders); }
    void RedrawAll() override { ++redrawAll; }
};

// Holds one tree per test. Items attached through the helpers are allocated with new and then left
// to the tree; the tests don't delete them.
class TreeItems : public ::testing::Test {
protected:
    void SetUp() override {
        // Registered before a test creates its items, because items reach the wall, language texts
        // and dialogs through this host.
        SetTreeItemHost(&host);
        root.SetTreeCtrl(&rows);
    }
    // Runs before the fixture's members are destroyed, so the root item goes away with no host
    // registered.
    void TearDown() override { SetTreeItemHost(nullptr); }

    template <class T>
    T* Add(VXItemCommon& parent, T* item, const char* name = nullptr) {
        // The name is set before attaching because the place among the siblings can depend on it,
        // as with the latest-view favourite.
        if (name)
            item->SetName(name);
        // A refused attach is reported but doesn't stop the test, and the item is returned either
        // way.
        EXPECT_EQ(parent.AddChild(item), 0);
        return item;
    }
    VXItemGroup* Group(VXItemCommon& parent, const char* name) {
        auto* g = new VXItemGroup;
        g->Setup(name);
        return Add(parent, g);
    }
    // Builds a recorder with cameras that are switched on and have video. Names count from 1 and
    // camera numbers from 0, so "Camera 1" is number 0.
    VXItemDVR* Dvr(VXItemCommon& parent, const char* name, int cameras) {
        auto* d = new VXItemDVR;
        d->Setup(name, nullptr, nullptr);
        // The recorder goes into the tree before it gets cameras, since a parent without a tree
        // control refuses children.
        Add(parent, d);
        for (int n = 0; n < cameras; ++n) {
            auto* c = new VXItemCamera;
            c->Setup("Camera " + std::to_string(n + 1), n);
            c->SetOnFlag(1);
            c->SetVideo(1);
            Add(*d, c);
            // Called after attaching, when the camera has a row to carry the picture for the state
            // set above.
            c->UpdateIcon();
        }
        d->SetCameraCount(cameras);
        return d;
    }

    QTreeWidgetItem* Row(VXItemCommon* item) { return rows.RowItem(item->GetTreeRow()); }
    // Texts of the rows under row (the top level for null).
    static std::vector<std::string> RowTexts(QTreeWidgetItem* row, QTreeWidget& widget) {
        QTreeWidgetItem* parent = row ? row : widget.invisibleRootItem();
        std::vector<std::string> texts;
        for (int i = 0; i < parent->childCount(); ++i)
            texts.push_back(parent->child(i)->text(0).toStdString());
        return texts;
    }
    // The root item stands for the widget's top level and is passed on as null, not looked up as a
    // row.
    std::vector<std::string> RowTexts(VXItemCommon* item) { return RowTexts(item == &root ? nullptr : Row(item), widget); }
    static std::vector<std::string> ChildNames(VXItemCommon& item) {
        std::vector<std::string> names;
        for (int i = 0; i < item.GetChildCount(); ++i)
            names.push_back(item.GetChild(i)->GetName());
        return names;
    }
    using Names = std::vector<std::string>;

    // Declaration order matters: rows takes the address of widget, and members are destroyed in
    // reverse, so root goes first while the row layer and the widget still exist.
    FakeHost host;
    QTreeWidget widget;
    TreeRows rows{&widget};
    VXItemCommon root;
};

} // namespace

TEST_F(TreeItems, GroupsStayAboveTheFavouritesAndEmapBranches) {
    Group(root, "A");
    Group(root, "B");
    Group(root, "C");
    Add(root, new VXItemFavoriteRoot, "Favourites");
    // Added after the favourites branch yet expected before it: a new group goes behind the
    // existing groups, not at the end.
    Group(root, "D");
    EXPECT_EQ(ChildNames(root), (Names{"A", "B", "C", "D", "Favourites"}));
    EXPECT_EQ(RowTexts(&root), (Names{"A", "B", "C", "D", "Favourites"}));

    auto* map = Add(root, new VXItemeMapRoot, "eMap");
    Add(*map, new VXItemeMap, "Floor");
    Group(root, "E");
    EXPECT_EQ(ChildNames(root), (Names{"A", "B", "C", "D", "E", "Favourites", "eMap"}));
    EXPECT_EQ(RowTexts(&root), (Names{"A", "B", "C", "D", "E", "Favourites"})) << "e-map items get no row";
    // Row handle 0 means the item has no row, although the model holds it as a child of the root.
    EXPECT_EQ(map->GetTreeRow(), 0u);

    // Under an item whose first child is a favourites root, a group goes first.
    VXItemGroup* outer = Group(root, "F");
    Add(*outer, new VXItemFavoriteRoot, "Inner favourites");
    Group(*outer, "G");
    EXPECT_EQ(ChildNames(*outer), (Names{"G", "Inner favourites"}));
    EXPECT_EQ(RowTexts(outer), (Names{"G", "Inner favourites"}));
}

TEST_F(TreeItems, LatestViewFavouriteAndClientSetupGoFirst) {
    auto* favourites = Add(root, new VXItemFavoriteRoot, "Favourites");
    // "one" is added first but ends up second, because "Latest View" equals the host's text and
    // moves to the front. The entry spelled like the key stays in the order of adding.
    for (const char* name : {"one", "Latest View", "LASTEST_VIEW", "two"}) {
        auto* f = new VXItemFavorite;
        f->Setup(name);
        Add(*favourites, f);
    }
    EXPECT_EQ(ChildNames(*favourites), (Names{"Latest View", "one", "LASTEST_VIEW", "two"}))
        << "the language text counts, not the key";
    EXPECT_EQ(RowTexts(favourites), ChildNames(*favourites));

    Group(root, "A");
    // Added last and expected at position 0, ahead of a group that was itself placed above the
    // favourites.
    Add(root, new VXItemClientSetup, "Setup");
    EXPECT_EQ(ChildNames(root), (Names{"Setup", "A", "Favourites"}));
    EXPECT_EQ(RowTexts(&root), ChildNames(root));
}

TEST_F(TreeItems, MovedRecorderTakesItsCamerasAndGetsANewIndex) {
    VXItemGroup* from = Group(root, "From");
    VXItemGroup* to = Group(root, "To");
    Dvr(*to, "Other", 0);
    VXItemDVR* dvr = Dvr(*from, "R", 3);
    VXItemCommon* camera = dvr->GetChild(0);
    const auto oldIndex = dvr->GetIndex();

    // Adding an item that already has a parent moves it. The old parent loses it, and the same
    // recorder and camera objects go on under the new one.
    ASSERT_EQ(to->AddChild(dvr), 0);
    EXPECT_NE(dvr->GetIndex(), oldIndex);
    EXPECT_EQ(dvr->GetParent(), to);
    EXPECT_EQ(from->GetChildCount(), 0);
    EXPECT_EQ(RowTexts(from), Names{});
    EXPECT_EQ(RowTexts(to), (Names{"Other", "R"}));
    EXPECT_EQ(RowTexts(dvr), (Names{"Camera 1", "Camera 2", "Camera 3"}));
    EXPECT_EQ(dvr->GetChild(0), camera);
    // The lookup must work in both directions after the move, from item to row and from row back
    // to item, for the recorder and for the cameras below it.
    EXPECT_EQ(TreeRows::ItemOf(Row(dvr)), dvr);
    EXPECT_EQ(TreeRows::ItemOf(Row(camera)), camera);
    EXPECT_EQ(TreeRows::PictureOf(Row(camera)), kPictureCamera);

    // A moved row stands where the item stands in the list, so the view
    // keeps the order the file will have.
    Add(root, new VXItemFavoriteRoot, "Favourites");
    VXItemGroup* inner = Group(*to, "Inner");
    // Inner leaves To for the root, where the group rule gives it position 2, before Favourites. A
    // row merely appended to the widget would come last and differ from the model.
    ASSERT_EQ(root.AddChild(inner), 0);
    EXPECT_EQ(ChildNames(root), (Names{"From", "To", "Inner", "Favourites"}));
    EXPECT_EQ(RowTexts(&root), ChildNames(root));
}

TEST_F(TreeItems, Lookups) {
    VXItemGroup* siteA = Group(root, "Site A");
    VXItemDVR* rec1 = Dvr(*siteA, "Rec 1", 2);
    VXItemGroup* siteB = Group(root, "Site B");
    VXItemDVR* rec2 = Dvr(*siteB, "Rec 2", 1);
    auto* favourites = Add(root, new VXItemFavoriteRoot, "Favourites");
    auto* fav = new VXItemFavorite;
    fav->Setup("Fav");
    Add(*favourites, fav);
    auto* mapRoot = Add(root, new VXItemeMapRoot, "eMaps");
    auto* floor = Add(*mapRoot, new VXItemeMap, "Floor");
    auto* setup = Add(root, new VXItemClientSetup, "Client");

    struct Case {
        const char* what;
        VXItemCommon* got;
        VXItemCommon* want;
    };
    // The third argument of FindItem is a number for cameras and a name for favourites, e-maps and
    // the client setup. "Camera 1" exists under both recorders; Rec 1 supplies the match because
    // Site A comes first in the depth-first walk.
    const Case cases[] = {
        {"name, children only", root.FindByName("Site A", false), siteA},
        {"name below a child, children only", root.FindByName("Rec 1", false), nullptr},
        {"name below a child, whole tree", root.FindByName("Rec 1", true), rec1},
        {"name: first in depth-first order", root.FindByName("Camera 1", true), rec1->GetChild(0)},
        {"name: case counts", root.FindByName("site a", true), nullptr},
        {"name: the item itself", siteB->FindByName("Site B", false), siteB},
        {"type, whole tree", root.FindByType(kItemDvr, true), rec1},
        {"type, children only", root.FindByType(kItemDvr, false), nullptr},
        {"type: model-only e-map", root.FindByType(kItemEMap, true), floor},
        {"index", root.FindByIndex(rec2->GetIndex(), true), rec2},
        {"index, children only", root.FindByIndex(rec2->GetIndex(), false), nullptr},
        {"index nobody has", root.FindByIndex(0x7FFFFFF0, true), nullptr},
        {"camera by number", rec1->FindItem(kItemCamera, 0, 1), rec1->GetChild(1)},
        {"camera the recorder lacks", rec2->FindItem(kItemCamera, 0, 1), nullptr},
        {"favourite by name", root.FindItem(kItemFavorite, 0, "Fav"), fav},
        {"favourite, mode 1", root.FindItem(kItemFavorite, 1, "Fav"), nullptr},
        {"e-map by name, any type", root.FindItem(-1, 0, "Floor"), floor},
        {"client setup by name", root.FindItem(kItemClientSetup, 0, "Client"), setup},
        {"group never matches", root.FindItem(kItemGroup, 0, "Site A"), nullptr},
        {"recorder not connected", root.FindItem(kItemDvr, 0, 0), nullptr},
        {"child out of range", root.GetChild(99), nullptr},
        {"negative child", root.GetChild(-1), nullptr},
        {"root of a camera", rec2->GetChild(0)->GetRoot(), &root},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.want) << c.what;

    std::vector<VXItemCommon*> found;
    EXPECT_EQ(root.CollectItems(kItemDvr, found), 2);
    EXPECT_EQ(found, (std::vector<VXItemCommon*>{rec1, rec2}));
    // The result is the length of the list, not the number just added: the two recorders from the
    // call before plus 2 + 1 cameras make 5.
    EXPECT_EQ(root.CollectItems(kItemCamera, found), 5) << "appends";

    // Every attached item has an index of its own, at most the counter.
    std::vector<VXItemCommon*> all{siteA, rec1, siteB, rec2, favourites, fav, mapRoot, floor, setup};
    for (std::size_t i = 0; i < all.size(); ++i) {
        EXPECT_LE(all[i]->GetIndex(), VXItemCommon::GetIndexCounter());
        // Starting at i + 1 compares each pair once and never an item with itself.
        for (std::size_t j = i + 1; j < all.size(); ++j)
            EXPECT_NE(all[i]->GetIndex(), all[j]->GetIndex());
    }
    // Twelve items have taken indexes by now, so 5 is below the counter and the request must leave
    // it alone.
    VXItemCommon::RaiseIndexCounter(5);
    EXPECT_GE(VXItemCommon::GetIndexCounter(), rec2->GetIndex()) << "never lowered";
    VXItemCommon::RaiseIndexCounter(1000000);
    // The counter is raised first and then handed out, so after 1000000 comes 1000001. It is
    // shared by all items, so tests that run later in the same process start from this higher
    // value.
    EXPECT_EQ(VXItemCommon::NextIndex(), 1000001);
}

// The limit is 30 bytes. An empty name is valid but a null one is not; spaces are accepted inside
// a name but not at its ends, and bytes above 0x7F pass while control characters and 0x7F fail.
TEST(ItemNames, ValidNames) {
    struct Case {
        const char* name;
        int valid;
    };
    // These must outlive the table, which keeps only pointers into them.
    const std::string thirty(30, 'x'), thirtyOne(31, 'x');
    const Case cases[] = {
        {"a b", 1},         {thirty.c_str(), 1}, {thirtyOne.c_str(), 0}, {"", 1},
        {"caf\xE9", 1},     {"Site-1 (east)", 1}, {nullptr, 0},          {"\\", 0},
        {"a/b", 0},         {"a?", 0},            {"a:b", 0},            {"a*", 0},
        {"a\"b", 0},        {"a<b", 0},           {"a>b", 0},            {"a|b", 0},
        {".", 0},           {"..", 0},            {"a\nb", 0},           {"\tx", 0},
        {"x\x7F", 0},       {" lead", 0},         {"trail ", 0},         {"end.", 0},
        {".start", 0},
    };
    // The message replaces a null name, because streaming a null char pointer is undefined.
    for (const Case& c : cases)
        EXPECT_EQ(IsValidItemName(c.name), c.valid) << (c.name ? c.name : "(null)");
}

// Shows the order of precedence: off or hidden beats video loss, and video loss beats the model's
// own picture. So {0, 0, 1, 21} gives the off picture, and model 21 shows its own only when on,
// with video and not hidden.
TEST(CameraPictures, PictureFollowsTheCameraState) {
    struct Case {
        int on, video, hidden, model, picture;
    };
    const Case cases[] = {
        {1, 1, 0, 0, kPictureCamera},    {1, 1, 0, 21, kPictureCameraModel21}, {0, 1, 0, 21, kPictureCameraOff},
        {1, 0, 0, 0, kPictureVideoLoss}, {1, 0, 0, 21, kPictureVideoLoss},     {1, 1, 1, 0, kPictureCameraOff},
        {1, 0, 1, 0, kPictureCameraOff}, {0, 0, 1, 21, kPictureCameraOff},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VXItemCamera::PictureFor(c.on, c.video, c.hidden, c.model), c.picture)
            << c.on << c.video << c.hidden << " model " << c.model;
}

TEST_F(TreeItems, HiddenMarkAndVideoLossChangeTheCameraRow) {
    VXItemDVR* dvr = Dvr(root, "R", 4);
    // Looked up by camera number, so 3 is the fourth camera, named "Camera 4".
    auto* camera = static_cast<VXItemCamera*>(dvr->FindItem(kItemCamera, 0, 3));
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(TreeRows::PictureOf(Row(camera)), kPictureCamera);

    // Changing the hidden mark updates the row by itself, with no UpdateIcon call as there is
    // after SetVideo below.
    dvr->SetCameraHidden(3, 1);
    EXPECT_EQ(TreeRows::PictureOf(Row(camera)), kPictureCameraOff);
    dvr->SetCameraHidden(3, 0);
    EXPECT_EQ(TreeRows::PictureOf(Row(camera)), kPictureCamera);
    camera->SetVideo(0);
    camera->UpdateIcon();
    EXPECT_EQ(TreeRows::PictureOf(Row(camera)), kPictureVideoLoss);
    // The video is still lost here, so this checks that hidden wins over video loss on the row
    // too, as in PictureFor.
    dvr->SetCameraHidden(3, 1);
    EXPECT_EQ(TreeRows::PictureOf(Row(camera)), kPictureCameraOff);
    EXPECT_EQ(TreeRows::PictureOf(Row(dvr->GetChild(2))), kPictureCamera) << "other cameras keep theirs";
}

TEST_F(TreeItems, RowsChangedOnOtherThreadsWaitForTheUiThread) {
    VXItemDVR* dvr = Dvr(root, "R", 2);
    auto* camera = static_cast<VXItemCamera*>(dvr->GetChild(0));
    std::thread engine([&] {
        camera->SetName("Renamed");
        dvr->SetCameraHidden(0, 1);
        auto* late = new VXItemCamera;
        late->Setup("Late", 5);
        dvr->AddChild(late);
        // Renamed while its row is still pending, so the row that appears later must carry this
        // name and not "Late".
        late->SetName("Late camera");
        // The late camera was appended at position 2, so child 1 is still "Camera 2".
        dvr->GetChild(1)->Remove();
    });
    // The UI thread is blocked here and handles no events. Item calls on the other thread must
    // therefore queue their row changes and return; waiting for the UI thread would deadlock.
    engine.join();
    EXPECT_EQ(RowTexts(dvr), (Names{"Camera 1", "Camera 2"})) << "the widget is touched on the UI thread only";
    EXPECT_EQ(TreeRows::PictureOf(Row(camera)), kPictureCamera);
    EXPECT_EQ(ChildNames(*dvr), (Names{"Renamed", "Late camera"})) << "the model changed at once";

    // Delivers the queued row changes, after which the widget matches the model.
    QCoreApplication::processEvents();
    EXPECT_EQ(RowTexts(dvr), (Names{"Renamed", "Late camera"}));
    EXPECT_EQ(TreeRows::PictureOf(Row(camera)), kPictureCameraOff);
}

TEST_F(TreeItems, RemovedBranchesLeaveNoRowsAndRecordersStayValid) {
    VXItemGroup* group = Group(root, "G");
    VXItemDVR* dvr = Dvr(*group, "R", 2);
    VXItemCommon* camera = dvr->GetChild(0);
    auto* favourites = Add(root, new VXItemFavoriteRoot, "Favourites");
    auto* fav = new VXItemFavorite;
    fav->Setup("F");
    Add(*favourites, fav);
    // The tile refers to the recorder from another branch, and this is what keeps the recorder
    // alive when its group is removed.
    auto* tile = new VXItemFavoriteCameo;
    tile->Setup("R:Camera 1", 0, dvr, 0);
    Add(*fav, tile);
    QTreeWidgetItem* dvrRow = Row(dvr);
    ASSERT_NE(dvrRow, nullptr);

    EXPECT_EQ(group->Remove(), 0);
    EXPECT_EQ(RowTexts(&root), (Names{"Favourites"}));
    // The group has been freed, so its pointer may now be used for this question but not
    // dereferenced.
    EXPECT_FALSE(VXItemCommon::IsLiveItem(group));
    // The favourite tile still refers to its recorder, now outside the tree.
    ASSERT_TRUE(VXItemCommon::IsLiveItem(dvr));
    EXPECT_EQ(tile->GetRecorder(), dvr);
    EXPECT_EQ(dvr->GetParent(), nullptr);
    EXPECT_FALSE(TreeRows::IsRow(dvr->GetTreeRow()));
    EXPECT_EQ(tile->ShowInTile(1), E_FAIL) << "not connected";

    // A disconnect removes the cameras; they are freed.
    EXPECT_EQ(dvr->RemoveChildren(), 0);
    EXPECT_FALSE(VXItemCommon::IsLiveItem(camera));
}

TEST_F(TreeItems, AttachingIsRefusedWithoutAControlOrInACycle) {
    VXItemGroup loose;
    loose.Setup("loose");
    auto* child = new VXItemGroup;
    EXPECT_EQ(loose.AddChild(child), E_FAIL) << "no control, no row";
    EXPECT_EQ(loose.GetChildCount(), 0);
    // A refused child still belongs to the caller.
    delete child;

    VXItemGroup* a = Group(root, "A");
    VXItemGroup* b = Group(*a, "B");
    // A already contains B, so putting A under B would close a loop. Adding an item to itself is
    // the shortest such loop. The checks below confirm that the refusals left the tree as it was.
    EXPECT_EQ(b->AddChild(a), E_FAIL);
    EXPECT_EQ(a->AddChild(a), E_FAIL);
    EXPECT_EQ(root.AddChild(nullptr), E_FAIL);
    EXPECT_EQ(a->GetParent(), &root);
    EXPECT_EQ(RowTexts(a), (Names{"B"}));
}

TEST_F(TreeItems, FavouriteConnectsItsRecordersOnceEach) {
    VXItemDVR* rec1 = Dvr(root, "R1", 2);
    VXItemDVR* rec2 = Dvr(root, "R2", 1);
    auto* favourites = Add(root, new VXItemFavoriteRoot, "Favourites");
    auto* fav = new VXItemFavorite;
    fav->Setup("F");
    Add(*favourites, fav);
    // Fails before the host is asked, so no dialog is recorded.
    EXPECT_EQ(fav->Connect(), E_FAIL) << "no tiles";
    EXPECT_TRUE(host.dialogs.empty());

    const struct {
        int tile;
        VXItemDVR* recorder;
        int camera;
    } tiles[] = {{0, rec2, 0}, {1, rec1, 0}, {2, rec2, 0}, {3, rec1, 1}};
    for (const auto& t : tiles) {
        auto* cameo = new VXItemFavoriteCameo;
        cameo->Setup("tile", t.tile, t.recorder, t.camera);
        Add(*fav, cameo);
    }
    EXPECT_EQ(fav->Connect(), 0);
    // One dialog serves both recorders. The assertion also guards the access to dialogs[0] below.
    ASSERT_EQ(host.dialogs.size(), 1u);
    EXPECT_EQ(host.dialogs[0], (std::vector<VXItemDVR*>{rec2, rec1}));
    EXPECT_EQ(host.redrawAll, 1);

    // Nothing is connected here, so the wall shows nothing and nothing
    // would be captured.
    EXPECT_EQ(host.wall.GetCameo(0)->inUse, 0);
    host.wall.AssignCamera(5, 0, 0, 0);
    auto* other = new VXItemFavorite;
    other->Setup("G");
    Add(*favourites, other);
    // An assignment on the wall is not enough to be captured. With no recorder connected the call
    // still reports success and adds no tiles.
    EXPECT_EQ(other->CaptureWall(), 0);
    EXPECT_EQ(other->GetChildCount(), 0);
}

TEST_F(TreeItems, FavouriteTileAndEmapCameraFindTheirRecorderByIndex) {
    VXItemDVR* dvr = Dvr(root, "R", 1);
    auto* favourites = Add(root, new VXItemFavoriteRoot, "Favourites");
    auto* fav = new VXItemFavorite;
    fav->Setup("F");
    Add(*favourites, fav);
    auto* tile = Add(*fav, new VXItemFavoriteCameo, "tile");
    auto* mapRoot = Add(root, new VXItemeMapRoot, "eMaps");
    auto* map = Add(*mapRoot, new VXItemeMap, "Floor");
    auto* mapCamera = Add(*map, new VXItemeMapCamera, "cam");

    // Runs SaveFields on a temporary file and returns what was written, up to 4096 bytes, with the
    // return code passed out through result.
    auto saved = [](VXItemCommon& item, int* result) {
        std::FILE* f = std::tmpfile();
        *result = item.SaveFields(f, 0);
        std::string text(4096, '\0');
        // Moves back to the start, which is also required between writing to a stream and reading
        // from it.
        std::rewind(f);
        text.resize(std::fread(text.data(), 1, text.size(), f));
        std::fclose(f);
        return text;
    };
    int result = 0;
    EXPECT_EQ(saved(*tile, &result), "");
    EXPECT_EQ(result, E_FAIL) << "no recorder, no key lines";
    // The line itself is accepted; it just leaves the tile without a recorder.
    EXPECT_EQ(tile->LoadField("DVR\t\t0"), 0);
    EXPECT_EQ(tile->GetRecorder(), nullptr) << "index 0 is the root, not a recorder";

    const std::string index = std::to_string(dvr->GetIndex());
    // Lines are passed without their newline, and the same keys, tabs and values must come back
    // when the tile is saved.
    for (const std::string& line : std::vector<std::string>{"CAMEO\t\t7", "DVR\t\t" + index, "CAMERA\t\t0"})
        EXPECT_EQ(tile->LoadField(line), 0) << line;
    EXPECT_EQ(tile->GetRecorder(), dvr);
    EXPECT_EQ(saved(*tile, &result), "CAMEO\t\t7\nDVR\t\t" + index + "\nCAMERA\t\t0\n");
    EXPECT_EQ(result, 0);

    const std::string mapLines = "DVR\t\t" + index +
                                 "\nCAMERA\t\t0\nPOSX\t\t10\nPOSY\t\t-20\nCAMEOPOSX\t-1\nCAMEOPOSY\t-1\n"
                                 "DIRECT\t\t3\nVIEWSIZE\t2\nVIEWLIVE\t1\nEVENTPOPUP\t1\n";
    EXPECT_EQ(saved(*mapCamera, &result), "") << "no recorder yet";
    std::size_t start = 0;
    // Cuts the text at each newline and steps past it. The text ends with a newline, so the last
    // field is loaded before find fails and ends the loop.
    for (std::size_t end; (end = mapLines.find('\n', start)) != std::string::npos; start = end + 1)
        EXPECT_EQ(mapCamera->LoadField(mapLines.substr(start, end - start)), 0);
    // A key that merely begins with VIEWLIVE is refused, and the save below shows that the loaded
    // value didn't change.
    EXPECT_EQ(mapCamera->LoadField("VIEWLIVES 1"), E_FAIL);
    EXPECT_EQ(saved(*mapCamera, &result), mapLines);
}

// A lone byte E9 is not valid UTF-8, so the first name is read as Latin-1. The pair C3 A9 is valid
// and becomes one letter, not two.
TEST_F(TreeItems, NamesShowAsUtf8OrElseLatin1) {
    VXItemGroup* latin = Group(root, "caf\xE9");
    VXItemGroup* utf8 = Group(root, "\xC3\xA9t\xC3\xA9");
    EXPECT_EQ(Row(latin)->text(0), QString::fromUtf8("caf\xC3\xA9"));
    EXPECT_EQ(Row(utf8)->text(0), QString::fromUtf8("\xC3\xA9t\xC3\xA9"));
    EXPECT_EQ(latin->GetName(), "caf\xE9") << "the item keeps its bytes";
}
