"""corrkit.report in a real browser (headless Chromium under Selenium): the
overview has one cell per pair with its summary, a click shows that pair's
values, the keys move between pairs, and the curation of connections is
kept and exported as the CSV that read_decisions reads back."""

from __future__ import annotations

import io
import pathlib
import time
import types

import numpy as np
import pytest

import corrkit
import report_browser

pd = pytest.importorskip("pandas")

RATE = 30000.0
BIN = 15  # samples: 0.5 ms at 30 kHz


def standin_result(n, k, *, seed, surrogates=True, pairs=None):
    """A ccg-like result of n units with centred bins of BIN samples, lags
    -k .. k bins: random counts, and surrogates whose mean and global band
    come from their own definition (mean +- q s)."""
    rng = np.random.default_rng(seed)
    bins = 2 * k + 1
    lead = (n, n) if pairs is None else (len(pairs),)
    r = rng.poisson(30, lead + (bins,)).astype(np.float64)
    edges = np.concatenate([[-k * BIN - BIN // 2], np.arange(-k, k + 1) * BIN + BIN // 2 + 1]).astype(np.int64)
    res = types.SimpleNamespace(
        r=r, family="ccg", method="binned-count", normalize="count", convention="centered", bin=BIN,
        window=k, bin_edges=edges, bin_centers=np.arange(-k, k + 1) * float(BIN), sampling_rate=RATE,
        pairs=np.asarray(pairs if pairs is not None else [(i, j) for i in range(n) for j in range(n)]),
        surrogate=None, corrected=None)
    if surrogates:
        mean = r + rng.normal(0, 3, r.shape)
        half = rng.uniform(8, 12, lead)[..., None] * np.ones(bins)
        global_p = rng.uniform(0.0005, 1, lead)
        res.surrogate = types.SimpleNamespace(
            method="jitter", n=999, seed=0, alpha=0.05, mean=mean, lower=mean - half / 2,
            upper=mean + half / 2, global_lower=mean - half, global_upper=mean + half,
            p=rng.integers(1, 1001, r.shape) / 1000.0, global_p=global_p)
        res.corrected = r - mean
    return res


def standin_connections(result, table):
    rng = np.random.default_rng(7)
    predictor = result.r + rng.normal(0, 2, result.r.shape)
    return types.SimpleNamespace(
        ccg=result, bin=BIN, counts=result.r, predictor=predictor,
        p_excess=rng.uniform(0, 1, result.r.shape), p_deficit=rng.uniform(0, 1, result.r.shape),
        testable=np.ones(result.r.shape[:-1], dtype=bool), table=pd.DataFrame(table))


@pytest.fixture(scope="module")
def browser():
    reason = report_browser.missing()
    if reason:
        pytest.skip(reason)
    with report_browser.Browser() as b:
        yield b


def hover_all(browser, n_rows, n_cols):
    """Per cell, the tooltip text at its centre and the drawn pixel there."""
    return browser.js("""
        const [nr, nc] = arguments, canvas = document.getElementById('matrix');
        const rect = canvas.getBoundingClientRect(), ratio = canvas.width / rect.width;
        const ctx = canvas.getContext('2d'), out = [];
        for (let i = 0; i < nr; i++) for (let j = 0; j < nc; j++) {
          const c = corrkitReport.cellCentre(i, j);
          canvas.dispatchEvent(new MouseEvent('mousemove', {clientX: c.x, clientY: c.y, bubbles: true}));
          const px = ctx.getImageData(Math.floor((c.x - rect.left) * ratio), Math.floor((c.y - rect.top) * ratio), 1, 1).data;
          out.push([i, j, document.getElementById('tooltip').textContent, Array.from(px)]);
        }
        return out;""", n_rows, n_cols)


def signed_extreme(rows):
    """The value of largest magnitude of each row (sign kept)."""
    at = np.abs(rows).argmax(axis=-1)
    return np.take_along_axis(rows, at[..., None], axis=-1)[..., 0]


# The layouts of a result: every pair; the upper triangle, whose lower
# cells are the mirror; a short list, with cells absent from the result.
LAYOUTS = [
    ("all", None),
    ("upper", [(i, j) for i in range(4) for j in range(i, 4)]),
    ("listed", [(0, 1), (2, 0), (3, 3), (1, 2)]),
]


@pytest.mark.parametrize("name, pairs", LAYOUTS, ids=[c[0] for c in LAYOUTS])
def test_the_overview_draws_one_cell_per_pair_with_its_summary(browser, tmp_path, name, pairs):
    res = standin_result(4, 5, seed=3, pairs=pairs)
    labels = ["u10", "u11", "u12", "u13"]
    path = corrkit.report(res, tmp_path / "r.html", units=labels)
    browser.open(path)
    assert browser.js("return performance.getEntriesByType('resource').length") == 0  # nothing fetched
    peak = signed_extreme(res.corrected)
    listed = {tuple(p): row for row, p in enumerate(res.pairs)}
    seen = hover_all(browser, 4, 4)
    colours, absent = {}, set()
    for i, j, text, pixel in seen:
        title, _, value = text.partition("\n")
        assert title == f"{labels[i]} → {labels[j]}"
        if pairs is None:
            expected = peak[i, j]
        elif (i, j) in listed:
            expected = peak[listed[i, j]]
        elif name == "upper":
            expected = peak[listed[j, i]]  # the mirror has the same extreme
        else:
            assert value == "not in the result", (i, j)
            absent.add(tuple(pixel))
            continue
        assert value.startswith("peak = ") and np.isclose(float(value[7:]), expected, rtol=1e-3), (i, j, value)
        assert pixel[3] == 255, (i, j)
        colours.setdefault(round(float(expected), 3), set()).add(tuple(pixel))
    # One colour per value (cells are not drawn over their neighbours), and
    # the cells absent from the result in the background's.
    assert all(len(c) == 1 for c in colours.values())
    assert len(absent) <= 1 and not absent & set().union(*colours.values())
    # The p-value summary: -log10 of each pair's global p.
    browser.js("const s = document.getElementById('summary'); s.value = '2';"
               "s.dispatchEvent(new Event('change'))")
    i, j, text, _ = hover_all(browser, 1, 2)[1]
    row = (i * 4 + j) if pairs is None else listed.get((i, j), listed.get((j, i)))
    assert np.isclose(float(text.split(" = ")[1]), -np.log10(res.surrogate.global_p.reshape(-1)[row]), rtol=1e-3)


def click_cell(browser, i, j):
    from selenium.webdriver.common.action_chains import ActionChains

    canvas = browser.driver.find_element("id", "matrix")
    at = browser.js("const c = corrkitReport.cellCentre(arguments[0], arguments[1]);"
                    "const r = document.getElementById('matrix').getBoundingClientRect();"
                    "return [c.x - (r.left + r.width / 2), c.y - (r.top + r.height / 2)];", i, j)
    ActionChains(browser.driver).move_to_element_with_offset(canvas, int(at[0]), int(at[1])).click().perform()


def values_table(browser):
    """The pair view's table of values per bin, as rows of text."""
    return browser.js("""return Array.from(document.querySelectorAll('#values-table tr'))
                         .map((tr) => Array.from(tr.children).map((c) => c.textContent));""")


def test_a_click_shows_that_pair_with_its_values_and_the_keys_move(browser, tmp_path):
    res = standin_result(5, 4, seed=11)
    path = corrkit.report(res, tmp_path / "r.html")
    browser.open(path)
    click_cell(browser, 3, 1)
    assert browser.js("return corrkitReport.pair") == [3, 1]
    assert browser.driver.find_element("id", "pair-title").text == "3 → 1"
    header, *rows = values_table(browser)
    assert header[:5] == ["lag (ms)", "count", "mean", "band low", "band high"]
    table = np.array([[float(v) for v in row[:5]] for row in rows])
    assert np.allclose(table[:, 0], res.bin_centers / RATE * 1000)
    assert np.array_equal(table[:, 1], res.r[3, 1])  # counts exact
    s = res.surrogate
    for column, exact in ((2, s.mean[3, 1]), (3, s.global_lower[3, 1]), (4, s.global_upper[3, 1])):
        # Quantised over the plot's range: from 0 (or below) to the largest value.
        spread = max(exact.max(), res.r[3, 1].max()) - min(exact.min(), 0)
        assert np.all(np.abs(table[:, column] - exact) <= spread / 508 + 1e-3 * np.abs(exact)), column
    facts = browser.driver.find_element("id", "pair-facts").text
    assert f"total count {int(res.r[3, 1].sum())}" in facts
    assert f"global p (surrogates) {float(f'{s.global_p[3, 1]:.3g}'):g}" in facts \
        or f"{s.global_p[3, 1]:.2e}" in facts
    assert "autocorrelogram of 3" in browser.driver.find_element("id", "acg-a-caption").text
    body = browser.driver.find_element("tag name", "body")
    for key, pair in (("\ue014", [3, 2]), ("\ue014", [3, 3]), ("\ue014", [3, 4]), ("\ue014", [4, 0]),
                      ("\ue012", [3, 4]), ("\ue015", [4, 4]), ("\ue013", [3, 4])):
        body.send_keys(key)  # right, left, down, up arrows
        assert browser.js("return corrkitReport.pair") == pair, key
    assert np.array_equal([float(r[1]) for r in values_table(browser)[1:]], res.r[3, 4])


def test_a_mirrored_cell_shows_the_reversed_correlogram(browser, tmp_path):
    pairs = [(i, j) for i in range(3) for j in range(i, 3)]
    res = standin_result(3, 3, seed=5, pairs=pairs, surrogates=False)
    path = corrkit.report(res, tmp_path / "r.html")
    browser.open(path)
    click_cell(browser, 2, 0)
    counts = [float(r[1]) for r in values_table(browser)[1:]]
    assert np.array_equal(counts, res.r[pairs.index((0, 2))][::-1])


def wait_for_download(folder, timeout=10.0):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        done = [p for p in folder.glob("*.csv")]
        if done and not list(folder.glob("*.crdownload")):
            return done[0]
        time.sleep(0.05)
    raise AssertionError(f"no CSV downloaded into {folder} within {timeout} s")


def test_connections_are_sorted_curated_kept_and_exported(browser, tmp_path):
    res = standin_result(4, 10, seed=2, surrogates=False)
    table = {"pre": [7, 9, 8, 10], "post": [8, 7, 10, 9],  # unit ids, as the report's labels
             "kind": ["excitatory", "inhibitory", "excitatory", "synchrony"],
             "peak_lag": [30, 45, 60, 15], "peak_lag_ms": [1.0, 1.5, 2.0, 0.5],
             "count": [40.0, 5.0, 33.0, 12.0], "predictor": [20.5, 14.25, 21.0, 20.0],
             "transmission": [0.05, -0.02, 0.031, -0.01], "p": [1e-7, 3.5e-5, 2e-9, 4e-4]}
    conn = standin_connections(res, table)
    path = corrkit.report(conn, tmp_path / "r.html", units=[7, 8, 9, 10])
    browser.open(path)
    driver = browser.driver
    driver.find_element("id", "tab-connections").click()

    def shown_order():
        return [(r.find_element("css selector", "span").text) + ">" + r.find_elements("css selector", "span")[1].text
                for r in driver.find_elements("css selector", "#connections-rows .row")]

    assert shown_order() == ["8>10", "7>8", "9>7", "10>9"]  # by p, smallest first
    driver.find_element("css selector", "#connections-head [data-key=transmission]").click()
    assert shown_order() == ["7>8", "8>10", "10>9", "9>7"]  # strongest first
    driver.find_element("css selector", "#connections-head [data-key=lag]").click()
    assert shown_order() == ["10>9", "7>8", "9>7", "8>10"]
    # Accept 7 -> 8 with its button, reject 9 -> 7 with the keys.
    rows = driver.find_elements("css selector", "#connections-rows .row")
    rows[1].find_element("css selector", "button.accept").click()
    assert browser.js("return corrkitReport.pair") == [0, 1]
    driver.find_element("tag name", "body").send_keys("\ue015")  # down: the next row, 9 -> 7
    assert browser.js("return corrkitReport.pair") == [2, 0]
    driver.find_element("tag name", "body").send_keys("r")
    driver.find_element("id", "export-csv").click()
    exported = wait_for_download(browser.downloads)
    expected = pd.DataFrame({"pre": [7, 9, 8, 10], "post": [8, 7, 10, 9], "kind": table["kind"],
                             "lag": table["peak_lag_ms"], "p": table["p"],
                             "decision": ["accepted", "rejected", "undecided", "undecided"]})
    pd.testing.assert_frame_equal(corrkit.read_decisions(exported), expected)
    exported.unlink()
    # The choices are kept for this report, and only for it.
    browser.open(path)
    assert corrkit.read_decisions(io.StringIO(browser.js("return corrkitReport.decisionsCsv()"))) \
        .equals(expected)
    other = standin_connections(standin_result(4, 10, seed=9, surrogates=False), table)
    browser.open(corrkit.report(other, tmp_path / "other.html", units=[7, 8, 9, 10]))
    assert set(corrkit.read_decisions(io.StringIO(browser.js("return corrkitReport.decisionsCsv()")))
               ["decision"]) == {"undecided"}


@pytest.mark.parametrize("text, message", [
    ("pre,post,kind,lag,decision\n1,2,excitatory,1.5,accepted\n", "no column p"),
    ("pre,post,kind,lag,p,decision\n1,2,excitatory,1.5,0.001,maybe\n", "unknown decision 'maybe'"),
])
def test_read_decisions_refuses_other_files(text, message):
    with pytest.raises(ValueError, match=message):
        corrkit.read_decisions(io.StringIO(text))


def test_the_file_is_written_whole_or_not_at_all(tmp_path):
    res = standin_result(3, 2, seed=1, surrogates=False)
    target = tmp_path / "r.html"
    target.write_text("old")
    with pytest.raises(ValueError, match="units: 2 labels"):
        corrkit.report(res, target, units=["a", "b"])
    assert target.read_text() == "old" and sorted(p.name for p in tmp_path.iterdir()) == ["r.html"]
    corrkit.report(res, target, title="<b>3 units</b>")
    page = target.read_text()
    assert "<title>&lt;b&gt;3 units&lt;/b&gt;</title>" in page and "src=" not in page
    assert sorted(p.name for p in tmp_path.iterdir()) == ["r.html"]


def test_the_commands_refuse_bad_arguments_and_print_decisions(tmp_path, capsys):
    from corrkit._cli import main

    (tmp_path / "store.zarr").mkdir()
    (tmp_path / "taken.html").write_text("")
    assert main(["report", str(tmp_path / "missing.zarr"), "-o", str(tmp_path / "r.html")]) == 2
    assert main(["report", str(tmp_path / "store.zarr"), "-o", str(tmp_path / "taken.html")]) == 2
    assert "exists; give --overwrite" in capsys.readouterr().err
    csv = tmp_path / "d.csv"
    csv.write_text("pre,post,kind,lag,p,decision\n3,5,excitatory,1.5,1e-06,accepted\n"
                   "5,3,inhibitory,2,0.0001,rejected\n4,3,excitatory,1,0.0002,undecided\n")
    assert main(["decisions", str(csv), "--only", "accepted"]) == 0
    out = capsys.readouterr().out.splitlines()
    assert out[0] == "3 connections: 1 accepted, 1 rejected, 1 undecided"
    assert len(out) == 3 and out[2].split() == ["3", "5", "excitatory", "1.5", "0.000001", "accepted"]
    csv.write_text("pre,post\n1,2\n")
    assert main(["decisions", str(csv)]) == 2


needs_library = pytest.mark.skipif(not (hasattr(corrkit, "ccg") and hasattr(corrkit, "connections")),
                                   reason="corrkit.ccg and corrkit.connections are needed")


def planted_network(seed=0):
    """Six units at 10 Hz for 300 s at 30 kHz; unit 1 drives unit 4 (each
    spike of 1 followed by one of 4 after 1.5 ms with probability 0.15)."""
    rng = np.random.default_rng(seed)
    total = int(300 * RATE)
    trains = [np.unique(rng.integers(0, total, rng.poisson(3000))) for _ in range(6)]
    driven = trains[1][rng.random(trains[1].size) < 0.15] + 45
    trains[4] = np.unique(np.concatenate([trains[4], driven[driven < total]]))
    return trains


@needs_library
def test_real_connections_and_surrogates_in_the_page(browser, tmp_path):
    trains = planted_network()
    ids = [101, 102, 103, 104, 105, 106]
    conn = corrkit.connections(trains, sampling_rate=RATE, unit_ids=ids)
    found = conn.table[(conn.table.pre == 102) & (conn.table.post == 105)]
    assert "excitatory" in list(found.kind)
    browser.open(corrkit.report(conn, tmp_path / "c.html", units=ids))
    click_cell(browser, 1, 4)
    header, *rows = values_table(browser)
    assert header == ["lag (ms)", "count", "predictor", ""]
    assert np.array_equal([float(r[1]) for r in rows], conn.counts[1, 4])
    predictor = conn.predictor[1, 4]
    spread = max(predictor.max(), conn.counts[1, 4].max())
    assert np.allclose([float(r[2]) for r in rows], predictor, rtol=1e-3, atol=spread / 508)
    # The marked bins: p_excess below alpha over the window's bins, in the
    # excitatory window after the reference spike.
    o, centre = conn.options, conn.window
    window = np.arange(centre + o["excitatory_first"], centre + o["excitatory_last"] + 1)
    marked = [k for k, r in enumerate(rows) if r[3] == "excess"]
    assert marked == [k for k in window if conn.p_excess[1, 4, k] < o["alpha_excitatory"] / window.size]
    assert marked
    driver = browser.driver
    driver.find_element("tag name", "body").send_keys("a")  # the pair's first connection
    csv = corrkit.read_decisions(io.StringIO(browser.js("return corrkitReport.decisionsCsv()")))
    assert list(csv.pre) == list(conn.table.pre) and list(csv.post) == list(conn.table.post)
    assert np.array_equal(csv.p, conn.table.p) and np.array_equal(csv.lag, conn.table.peak_lag_ms)
    assert list(csv.decision) == ["accepted" if n == found.index[0] else "undecided"
                                  for n in range(len(conn.table))]
    # Jitter surrogates of the upper pairs: the mirrored cell and the global p.
    res = corrkit.ccg(trains[:4], bin=30, window=10, sampling_rate=RATE, pairs="upper",
                      surrogate="jitter", jitter=300, surrogates=99, seed=1)
    browser.open(corrkit.report(res, tmp_path / "s.html"))
    click_cell(browser, 3, 1)
    counts = [float(r[1]) for r in values_table(browser)[1:]]
    row = [tuple(p) for p in np.asarray(res.pairs)].index((1, 3))
    assert np.array_equal(counts, res.r[row][::-1])
    facts = driver.find_element("id", "pair-facts").text
    assert f"global p (surrogates) {float(f'{res.surrogate.global_p[row]:.3g}'):g}" in facts


@needs_library
def test_the_command_reports_a_stored_result_with_its_unit_ids(browser, tmp_path):
    import zarr

    from corrkit._cli import main
    from corrkit._distributed import write_zarr

    res = corrkit.ccg(planted_network()[:3], bin=30, window=8, sampling_rate=RATE)
    write_zarr(res, tmp_path / "ccg.zarr")
    zarr.open_group(str(tmp_path / "ccg.zarr"), mode="r+").attrs["unit_ids"] = [31, 5, 17]
    assert main(["report", str(tmp_path / "ccg.zarr"), "-o", str(tmp_path / "r.html"), "-q"]) == 0
    browser.open(tmp_path / "r.html")
    click_cell(browser, 2, 0)
    assert browser.driver.find_element("id", "pair-title").text == "17 → 31"
    assert np.array_equal([float(r[1]) for r in values_table(browser)[1:]], res.r[2, 0])
