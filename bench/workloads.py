"""The benchmark's workloads: what vqstat runs, on which sets, and which peers
compute the same thing. Shared by the driver (run_peers.py) and the peer
processes (peers.py). Set names are those of the manifest that makebench writes."""

from dataclasses import dataclass


@dataclass(frozen=True)
class Workload:
    name: str
    kind: str          # "mse", "table", "sc", "jaccard", "dice", "doubleway", "reading"
    title: str         # formatted with the manifest's counts: {n}, {m}, {width}
    options: tuple     # vqstat's options before the two names
    sets: tuple        # the two sets (first, second)
    peers: tuple       # peers that compute it, in the order they run


PEER_NAMES = {"numpy": "numpy (exact)", "sklearn": "scikit-learn", "faiss": "FAISS"}
PEER_MODULES = {"numpy": "numpy", "sklearn": "sklearn", "faiss": "faiss"}
PEER_PACKAGES = {"numpy": "python3-numpy", "sklearn": "python3-sklearn", "faiss": "python3-faiss"}

WORKLOADS = (
    Workload("img256", "mse", "{n:,} x {width} 8-bit 4x4 image blocks vs {m:,} codes",
             (), ("img", "img256"), ("numpy", "sklearn", "faiss")),
    Workload("img4096", "mse", "{n:,} x {width} 8-bit 4x4 image blocks vs {m:,} codes",
             (), ("img", "img4096"), ("numpy", "sklearn", "faiss")),
    Workload("part16", "table", "-P: {n:,} x {width} counted 4x4 blocks vs {m} codes",
             ("-P",), ("part", "part16"), ("numpy", "sklearn", "faiss")),
    Workload("sc", "sc", "-D2: {n:,} binary 8x8 blocks vs {m} codes of bit probabilities",
             ("-D2",), ("bin", "binp256"), ("numpy", "faiss")),
    Workload("jaccard", "jaccard", "-D3: {n:,} binary 8x8 blocks vs {m} binary codes",
             ("-D3",), ("bin", "bin256"), ("numpy", "sklearn")),
    Workload("dice", "dice", "-D4: {n:,} binary 8x8 blocks vs {m} binary codes",
             ("-D4",), ("bin", "bin256"), ("numpy", "sklearn")),
    Workload("doubleway", "doubleway", "-W: {n:,} vs {m:,} 8-bit 4x4 blocks",
             ("-W",), ("dwa", "dwb"), ("numpy", "sklearn", "faiss")),
    Workload("reading", "reading", "reading {n:,} x {width} 8-bit vectors and counting duplicates",
             ("-W",), ("img", "img256"), ()),
)

BY_NAME = {w.name: w for w in WORKLOADS}
