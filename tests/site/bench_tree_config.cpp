// Start-up load and message-1034 reload of tree files of 1k, 10k and 100k
// groups: both should grow in step with the number of items.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTreeWidget>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "site/tree_config.h"
#include "site/tree_rows.h"
#include "site/vx_item_common.h"

namespace {

// Times how long a saved tree takes to load into an empty tree, and to reload into one that
// already holds it. Both benchmarks make the QApplication first, then ask for the generated file
// of their size and run it through a Tree, which joins widget, rows and root item. The group count
// is handed over as N, so the library can fit a growth curve over the three sizes.
QApplication& app() {
    static int argc = 1;
    static char name[] = "bench_tree_config";
    static char* argv[] = {name, nullptr};
    static QApplication* a = [] {
        // The 0 keeps a platform already set in the environment; the constructor below reads the
        // variable.
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        return new QApplication(argc, argv);
    }();
    return *a;
}

// A file of `groups` groups with one recorder each.
const std::string& treeFile(int groups) {
    // Lives for the whole run, so load and reload of one size share a file. Map elements stay put,
    // which keeps the returned references valid.
    static std::map<int, std::string> files;
    auto it = files.find(groups);
    if (it != files.end())
        return it->second;
    std::string dir = (std::filesystem::temp_directory_path() / "vxtreebench.XXXXXX").string();
    if (!mkdtemp(dir.data()))
        std::abort();
    const std::string path = dir + "/TreeConfig.ini";
    std::ofstream out(path, std::ios::binary);
    out << "* root 0 0\r\n{\r\n\tINDEX\t\t0\r\n\tITEMTYPE\t0\r\n\r\n";
    int index = 1;
    for (int g = 0; g < groups; ++g) {
        // Indexes follow file order: group g gets 2g+1 and its recorder 2g+2, so 1,000 groups make
        // 2,000 items below the root.
        const int gi = index++;
        const int ri = index++;
        out << "\t* Group_" << g << " " << gi << " 1\r\n\t{\r\n\t\tINDEX\t\t" << gi << "\r\n\t\tITEMTYPE\t1\r\n\r\n";
        out << "\t\t* R" << g << " " << ri << " 2\r\n\t\t{\r\n\t\t\tINDEX\t\t" << ri
            << "\r\n\t\t\tITEMTYPE\t2\r\n\t\t\tIP\t\t10.0.0.1\r\n\t\t\tPORT\t\t9000\r\n\r\n\t\t} " << ri
            << "\r\n\r\n";
        out << "\t} " << gi << "\r\n\r\n";
    }
    out << "} 0\r\n\r\n";
    return files[groups] = path;
}

struct Tree {
    Tree() { root.SetTreeCtrl(&rows); }
    // Runs while rows and widget still exist, as members are destroyed after this body.
    ~Tree() { root.RemoveChildren(); }
    QTreeWidget widget;
    TreeRows rows{&widget};
    VXItemCommon root;
};

void BM_TreeLoad(benchmark::State& state) {
    app();
    const std::string& path = treeFile(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // Building and tearing down the tree and flushing its rows stay off the clock.
        state.PauseTiming();
        auto tree = std::make_unique<Tree>();
        state.ResumeTiming();
        TreeLoadStatus status{};
        if (tree->root.LoadTreeConfig(path, &status) != 0 || status != TreeLoadStatus::kLoaded)
            state.SkipWithError("load failed");
        state.PauseTiming();
        tree->rows.Flush();
        tree.reset();
        state.ResumeTiming();
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_TreeLoad)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity();

void BM_TreeReload(benchmark::State& state) {
    app();
    const std::string& path = treeFile(static_cast<int>(state.range(0)));
    Tree tree;
    if (tree.root.LoadTreeConfig(path) != 0)
        state.SkipWithError("load failed");
    tree.rows.Flush();
    for (auto _ : state) {
        if (tree.root.ReloadTreeConfig(path) != 0)
            state.SkipWithError("reload failed");
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_TreeReload)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity();

} // namespace
