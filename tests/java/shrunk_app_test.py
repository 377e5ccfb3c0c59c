#!/usr/bin/env python3
"""A release build of an app: a small app in another package
(tests/java/shrunk_app) is shrunk and obfuscated together with asfkit.jar
by ProGuard with only the rules an Android app starts with, plus the keep
rules the jar carries (META-INF/proguard/asfkit.pro, as R8 reads them from
a jar), and then run: exceptions, a source, tags, the editor.

The same app shrunk without the jar's rules must fail, or the app does not
reach what the rules keep. Every class and method the native side finds by
name (FindClass, GetMethodID in jni/*.cpp) must be named in the rules.

    shrunk_app_test.py SOURCE_DIR ASFKIT_JAR LIBRARY_DIR PROGUARD WORK_DIR [NAME=VALUE...]

NAME=VALUE pairs go into the environment of the shrunk app's JVM alone
(a sanitizer build's preloaded runtimes).
"""
import os
import re
import shutil
import subprocess
import sys
import zipfile

PACKAGE = "com/quarvilon/talbenix/"

# What an Android app's own rules keep before any library adds its rules:
# the entry point, native methods with their classes, enums' values().
APP_RULES = """\
-keep public class com.example.player.PlayerApp { public static void main(java.lang.String[]); }
-keepclasseswithmembernames,includedescriptorclasses class * { native <methods>; }
-keepclassmembers enum * {
    public static **[] values();
    public static ** valueOf(java.lang.String);
}
-keepattributes SourceFile,LineNumberTable
"""


def java_tool(name):
    home = os.environ.get("JAVA_HOME")
    if home and os.path.exists(os.path.join(home, "bin", name)):
        return os.path.join(home, "bin", name)
    return shutil.which(name)


def java_home():
    javac = os.path.realpath(java_tool("javac"))
    return os.path.dirname(os.path.dirname(javac))


def java8_library(out):
    """The Java 8 platform's classes from the JDK's own signature files
    (lib/ct.sym), as a library jar ProGuard reads: it reads class files up to
    Java 13, and the JDK's modules are newer. The files hold no code, so
    their version number is set to Java 8's."""
    ct = zipfile.ZipFile(os.path.join(java_home(), "lib", "ct.sym"))
    seen = set()
    with zipfile.ZipFile(out, "w") as jar:
        for name in ct.namelist():
            parts = name.split("/")
            if not name.endswith(".sig") or "8" not in parts[0]:
                continue
            rest = parts[1:]
            if rest and "." in rest[0]:  # the module's folder
                rest = rest[1:]
            path = "/".join(rest)[:-len(".sig")] + ".class"
            if path in seen:
                continue
            seen.add(path)
            data = bytearray(ct.read(name))
            data[6:8] = (52).to_bytes(2, "big")
            jar.writestr(path, bytes(data))
    if "java/lang/Object.class" not in seen:
        raise SystemExit("FAILED: no Java 8 classes in the JDK's ct.sym")


def looked_up_by_name(source_dir):
    """(classes, methods) of the package the native side finds by name."""
    classes, methods = set(), set()
    jni = os.path.join(source_dir, "jni")
    for name in sorted(os.listdir(jni)):
        if not name.endswith(".cpp"):
            continue
        text = open(os.path.join(jni, name), encoding="utf-8").read()
        classes.update(re.findall(r'FindClass\("' + PACKAGE + r'([\w$]+)"\)', text))
        for m in re.findall(r'Get(?:Static)?MethodID\([^,]+,\s*"([^"]+)"', text):
            if m != "<init>":
                methods.add(m)
        if re.search(r'Get(?:Static)?FieldID\(', text):
            methods.update(re.findall(r'Get(?:Static)?FieldID\([^,]+,\s*"([^"]+)"', text))
    return classes, methods


def run(what, cmd, env=None):
    r = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, env=env)
    return r.returncode, r.stdout


def main():
    source_dir, jar, lib_dir, proguard, work = sys.argv[1:6]
    app_env = dict(os.environ)
    for pair in sys.argv[6:]:
        k, _, v = pair.partition("=")
        app_env[k] = v
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(os.path.join(work, "classes"))
    failures = []

    with zipfile.ZipFile(jar) as z:
        if "META-INF/proguard/asfkit.pro" not in z.namelist():
            raise SystemExit("FAILED: asfkit.jar carries no META-INF/proguard/asfkit.pro")
        rules = z.read("META-INF/proguard/asfkit.pro").decode("utf-8")
    jar_rules = os.path.join(work, "asfkit.pro")
    open(jar_rules, "w", encoding="utf-8").write(rules)

    classes, methods = looked_up_by_name(source_dir)
    for c in sorted(classes):
        if ("com.quarvilon.talbenix." + c.replace("/", ".")) not in rules:
            failures.append("the native side finds %s by name; the keep rules do not name it" % c)
    for m in sorted(methods):
        if not re.search(r"\b" + re.escape(m) + r"\(", rules):
            failures.append("the native side finds %s by name; the keep rules do not name it" % m)

    app_src = os.path.join(source_dir, "tests/java/shrunk_app/com/example/player/PlayerApp.java")
    code, out = run("javac", [java_tool("javac"), "-Xlint:all", "-Werror", "--release", "8", "-cp", jar,
                              "-d", os.path.join(work, "classes"), app_src])
    if code != 0:
        raise SystemExit("FAILED: the app does not compile:\n" + out)
    app_jar = os.path.join(work, "app.jar")
    code, out = run("jar", [java_tool("jar"), "cf", app_jar, "-C", os.path.join(work, "classes"), "."])
    if code != 0:
        raise SystemExit("FAILED: jar:\n" + out)
    library = os.path.join(work, "java8.jar")
    java8_library(library)
    app_rules = os.path.join(work, "app.pro")
    open(app_rules, "w", encoding="utf-8").write(APP_RULES)

    corpus_file = os.path.join(source_dir, "tests/corpus/ff_mp43_pcm8k_meta_p512.asf")
    for with_rules in (True, False):
        label = "with the jar's rules" if with_rules else "without the jar's rules"
        out_jar = os.path.join(work, "shrunk-%s.jar" % ("kept" if with_rules else "bare"))
        cmd = [proguard, "-injars", app_jar, "-injars", jar + "(!META-INF/MANIFEST.MF)", "-outjars", out_jar,
               "-libraryjars", library, "@" + app_rules]
        if with_rules:
            cmd += ["-include", jar_rules]
        code, out = run("proguard", cmd)
        if code != 0:
            raise SystemExit("FAILED: ProGuard %s:\n%s" % (label, out))
        tmp = os.path.join(work, "run-" + ("kept" if with_rules else "bare"))
        os.makedirs(tmp)
        # ASFKIT_APP_JAVA: the JVM of the library's target (a cross build's,
        # under emulation); ProGuard runs on the host's.
        app_java = app_env.get("ASFKIT_APP_JAVA") or java_tool("java")
        code, out = run("app", [app_java, "-Djava.library.path=" + lib_dir, "-cp", out_jar,
                                "com.example.player.PlayerApp", corpus_file, tmp], env=app_env)
        if with_rules and code != 0:
            failures.append("the app shrunk %s fails:\n%s" % (label, out))
        if not with_rules:
            if code == 0:
                failures.append("the app shrunk without the jar's rules passes: it does not reach "
                                "what they keep")
            elif "NoClassDefFoundError" not in out and "NoSuchMethodError" not in out:
                failures.append("the app shrunk without the jar's rules fails for another reason:\n" + out)

    for f in failures:
        print("FAILED: " + f)
    if failures:
        return 1
    print("shrunk app: passed with the jar's keep rules, failed without them as it must")
    return 0


if __name__ == "__main__":
    sys.exit(main())
