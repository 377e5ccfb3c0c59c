import android.content.ContentResolver;
import android.content.res.AssetManager;
import android.media.MediaCodec;
import android.media.MediaDataSource;
import android.net.Uri;
import android.view.Surface;
import com.quarvilon.talbenix.AsfFile;
import java.io.File;
import java.util.Map;
import java.util.concurrent.Executor;
import javax.crypto.SecretKey;

/**
 * What the manual's Java examples take as given: an activity's calls and
 * the app's own objects. java_examples_test.py compiles each example as a
 * class that extends this one.
 */
abstract class ExampleContext {
    /** The app's own decoder, fed by the examples that read media objects. */
    interface Decoder {
        void queue(int stream, long ptsMs, byte[] data);
        void queue(int stream, long ptsMs, boolean key, byte[] data);
    }

    String path;
    File file;
    Uri uri;
    Executor executor;
    Decoder decoder;
    AsfFile f;
    Surface surface;
    Map<Integer, MediaCodec> codecs;
    SecretKey key;
    byte[] nonce;
    byte[] jpegBytes;
    MediaDataSource mds;

    ContentResolver getContentResolver() { return new ContentResolver(); }
    AssetManager getAssets() { return new AssetManager(); }
    File getCacheDir() { return new File("cache"); }
}
